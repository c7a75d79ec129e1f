#include "corvane/auth/account_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/auth/states.hpp"
#include "corvane/platform/fake/windows.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/testing/fake_host.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/https_peer.hpp"
#include "corvane/testing/task_threads.hpp"

namespace corvane::auth {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;

const std::string account_page = std::string(platform::local_origin) + "/index.html";
const std::string model_api_key = "sk-model-key";

// Requests whose address holds "held" wait at the peer until the test lets them go.
class HeldRequests {
 public:
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  void wait_arrived(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= count; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool released_ = false;
};

// The account commands on a host, called from fake windows, with one loopback
// peer standing in for the token service and the model hub.
struct AccountCommands : ::testing::Test {
  AccountCommands() {
    app->manage(std::make_shared<AccountRequests>());
    app->manage(std::make_shared<AuthState>());
    EXPECT_TRUE(add_account_commands(*app).has_value());
    app->settings.token_service_url = "https://token.test";
    app->settings.model_hub_url = "https://hub.test/prod-api";
    app->settings.network = peer.seam_for("token.test");
    app->settings.network.routes.push_back(peer.seam_for("hub.test").routes[0]);
    app->spawn_blocking = tasks.spawner();
    requests = app->states.find<AccountRequests>();
    requests->clock = [this] {
      std::lock_guard lock(clock_mutex);
      return now;
    };
  }
  ~AccountCommands() override {
    held.release();
    settle();
  }

  void settle() { tasks.settle(); }

  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(clock_mutex);
    now += by;
  }

  PeerResponse respond(const PeerRequest& request) {
    if (request.target.find("held") != std::string::npos) held.arrive_and_wait();
    std::lock_guard lock(response_mutex);
    return response;
  }
  void serve(PeerResponse next) {
    std::lock_guard lock(response_mutex);
    response = std::move(next);
  }

  std::shared_ptr<platform::WebView> window(const std::string& label, const std::string& url) {
    if (auto open = windows.find(label)) {
      std::static_pointer_cast<platform::fake::FakeWebView>(open)->set_url(url);
      return open;
    }
    platform::WindowConfig config;
    config.label = label;
    config.url = url;
    return windows.open(std::move(config));
  }

  testing::PendingCall start(const std::string& command, nlohmann::json args,
                             const std::string& label = "main",
                             const std::string& url = account_page) {
    return {*app->bridge, command, std::move(args), window(label, url)};
  }

  // The answer's JSON or the refusal.
  static std::string finish(const testing::PendingCall& pending) {
    const auto answer = pending.wait();
    return answer ? testing::answer_text(*answer) : "never answered";
  }

  std::string call(const std::string& command, nlohmann::json args,
                   const std::string& label = "main", const std::string& url = account_page) {
    return finish(start(command, std::move(args), label, url));
  }

  std::string reserve(const std::string& id, const std::string& label = "main") {
    return call("reserve_account_request", {{"id", id}}, label);
  }
  std::string cancel(const std::string& id, const std::string& label = "main") {
    return call("cancel_account_request", {{"id", id}}, label);
  }

  static nlohmann::json options(const std::string& service, const std::string& method,
                                const std::string& path) {
    return {{"service", service},
            {"method", method},
            {"path", path},
            {"token", "tok en-令牌"},
            {"userId", "42"}};
  }
  static nlohmann::json self_request() {
    return {{"options", options("token", "GET", "/api/user/self")}};
  }
  static nlohmann::json held_request(const std::string& id) {
    return {{"options", options("token", "GET", "/api/user/credits/daily?held")}, {"id", id}};
  }
  static nlohmann::json model_options() {
    auto model = options("model", "POST", "/v1/chat/completions");
    model["token"] = model_api_key;
    model["data"] = {{"model", "deepseek-v4.1-flash"}, {"messages", nlohmann::json::array()}};
    return model;
  }

  std::size_t sent() const { return peer.requests().size(); }

  std::unique_ptr<host::Host> app = testing::fake_host(nullptr);
  std::shared_ptr<AccountRequests> requests;
  platform::fake::FakeWindows windows;
  HeldRequests held;
  std::mutex response_mutex;
  PeerResponse response{200, {{"Content-Type", "application/json"}}, R"({"success":true})"};
  std::mutex clock_mutex;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  testing::TestCa ca;
  testing::HttpsPeer peer{ca, {"token.test", "hub.test"}, [this](const PeerRequest& request) {
                            return respond(request);
                          }};
  testing::TaskThreads tasks;
};

const std::string self_answer = R"({"status":200,"body":{"success":true}})";

TEST_F(AccountCommands, ReservationIdsAreOneToAHundredLettersDigitsOrHyphens) {
  struct Case {
    std::string id;
    std::string answer;
  };
  const Case cases[] = {
      {std::string(100, 'a'), "null"},
      {"Az-09", "null"},
      {"-", "null"},
      {std::string(101, 'b'), "账号请求标识无效"},
      {"", "账号请求标识无效"},
      {"a_b", "账号请求标识无效"},
      {"a b", "账号请求标识无效"},
      {"é", "账号请求标识无效"},
      {"ａ", "账号请求标识无效"},
  };
  for (const auto& c : cases) EXPECT_EQ(reserve(c.id), c.answer) << c.id;
  EXPECT_EQ(call("reserve_account_request", nlohmann::json::object()),
            "invalid args `id` for command `reserve_account_request`: command "
            "reserve_account_request missing required key id");
  EXPECT_EQ(call("reserve_account_request", {{"id", 7}}),
            "invalid args `id` for command `reserve_account_request`: invalid type: integer `7`, "
            "expected a string");
}

TEST_F(AccountCommands, OnlyTheMainWindowOnTheProgramsOwnPageMayUseTheCommands) {
  // "browser" on the program's page, and "main" on an address the page
  // permissions count as local but that is not the front end's own.
  const std::pair<std::string, std::string> callers[] = {
      {"browser", account_page},
      {"auth", account_page},
      {"main", std::string(platform::local_origin) + ":8080/index.html"},
  };
  ASSERT_EQ(reserve("kept"), "null");
  for (const auto& [label, url] : callers) {
    EXPECT_EQ(call("reserve_account_request", {{"id", "other"}}, label, url), "账号请求标识无效");
    EXPECT_EQ(call("cancel_account_request", {{"id", "kept"}}, label, url), "账号接口请求来源无效");
    EXPECT_EQ(call("account_request", self_request(), label, url), "账号接口请求来源无效");
    auto claiming = self_request();
    claiming["id"] = "kept";
    EXPECT_EQ(call("account_request", claiming, label, url), "账号接口请求来源无效");
  }
  EXPECT_EQ(sent(), 0u);
  // None of them touched the reservation: it is still there to be claimed.
  EXPECT_EQ(reserve("kept"), "账号请求标识重复");
  EXPECT_EQ(reserve("other"), "null");
  auto claiming = self_request();
  claiming["id"] = "kept";
  EXPECT_EQ(call("account_request", claiming), self_answer);
}

TEST_F(AccountCommands, AnUnclaimedReservationGoesStaleAfterTwoMinutesButStaysClaimable) {
  ASSERT_EQ(reserve("a"), "null");
  EXPECT_EQ(reserve("a"), "账号请求标识重复");
  advance(std::chrono::milliseconds(119'999));
  EXPECT_EQ(reserve("a"), "账号请求标识重复");
  advance(std::chrono::milliseconds(1));
  EXPECT_EQ(reserve("a"), "null") << "the stale one was purged first";

  // Old but never purged, because no reservation was made since.
  ASSERT_EQ(reserve("b"), "null");
  advance(std::chrono::minutes(10));
  auto claiming = self_request();
  claiming["id"] = "b";
  EXPECT_EQ(call("account_request", claiming), self_answer);
  EXPECT_EQ(reserve("b"), "null") << "released after its answer";
}

TEST_F(AccountCommands, AClaimedIdStaysTakenWhileItsRequestRunsHoweverOld) {
  ASSERT_EQ(reserve("run"), "null");
  const auto running = start("account_request", held_request("run"));
  held.wait_arrived(1);
  advance(std::chrono::hours(1));
  EXPECT_EQ(reserve("run"), "账号请求标识重复");
  // A second request under the same id is refused and leaves the first alone.
  EXPECT_EQ(call("account_request", held_request("run")), "账号请求已取消");
  held.release();
  EXPECT_EQ(finish(running), self_answer);
  EXPECT_EQ(sent(), 1u);
  EXPECT_EQ(reserve("run"), "null");
}

TEST_F(AccountCommands, CancellingBeforeTheClaimRemovesTheReservation) {
  EXPECT_EQ(cancel("never-reserved"), "null");
  ASSERT_EQ(reserve("c"), "null");
  EXPECT_EQ(cancel("c"), "null");
  EXPECT_EQ(cancel("c"), "null");
  EXPECT_EQ(call("account_request", held_request("c")), "账号请求已取消");
  EXPECT_EQ(call("account_request", held_request("unknown")), "账号请求已取消");
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(reserve("c"), "null");
}

TEST_F(AccountCommands, CancellingARunningRequestAnswersItAsCancelledAtOnce) {
  ASSERT_EQ(reserve("r"), "null");
  const auto running = start("account_request", held_request("r"));
  held.wait_arrived(1);
  EXPECT_EQ(cancel("r"), "null");
  // The peer still holds the exchange: the answer came from the cancel.
  EXPECT_EQ(finish(running), "账号请求已取消");
  // The abandoned exchange ends too, though the peer has not answered.
  settle();
  EXPECT_EQ(cancel("r"), "null");
  EXPECT_EQ(reserve("r"), "null") << "released when the request ended";
}

TEST_F(AccountCommands, ABrokenRegistryLockGivesEachOperationsOwnFailure) {
  ASSERT_EQ(reserve("p"), "null");
  const auto running = start("account_request", held_request("p"));
  held.wait_arrived(1);
  requests->reservations.poison();
  held.release();
  // The answer that arrived is dropped for the failed release.
  EXPECT_EQ(finish(running), "无法释放账号请求");
  EXPECT_EQ(reserve("q"), "无法登记账号请求");
  EXPECT_EQ(cancel("q"), "无法取消账号请求");
  EXPECT_EQ(call("account_request", held_request("q")), "无法读取账号请求");
  EXPECT_EQ(call("account_request", self_request()), self_answer) << "no id, no registry";
}

TEST_F(AccountCommands, OnlyTheListedOperationsOfEachServiceAreSent) {
  struct Case {
    std::string service;
    std::string method;
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {"token", "GET", "/api/pricing", true},
      {"token", "GET", "/api/user/self", true},
      {"token", "GET", "/api/user/self?x=1", false},
      {"token", "POST", "/api/user/self", false},
      {"token", "POST", "/api/user/topup", true},
      {"token", "GET", "/api/token/?p=1&page_size=100", true},
      {"token", "GET", "/api/token/?p=20&page_size=100", true},
      {"token", "GET", "/api/token/?p=0&page_size=100", false},
      {"token", "GET", "/api/token/?p=01&page_size=100", false},
      {"token", "GET", "/api/token/?p=&page_size=100", false},
      {"token", "GET", "/api/token/?p=1&page_size=10", false},
      {"token", "GET", "/api/token/?p=1&page_size=100&x", false},
      {"token", "POST", "/api/token/12/key", true},
      {"token", "POST", "/api/token//key", false},
      {"token", "POST", "/api/token/1a/key", false},
      {"token", "POST", "/api/token/012/key", false},
      {"token", "GET", "/api/user/credits/daily", true},
      {"token", "GET", "/api/user/credits/daily?from=1&to=2", true},
      {"token", "GET", "/api/user/credits/summary?x", true},
      {"token", "GET", "/api/user/credits/transactions?page=3", true},
      {"token", "GET", "/api/user/credits/daily/x", false},
      {"token", "get", "/api/pricing", false},
      {"Token", "GET", "/api/pricing", false},
      {"hub", "GET", "/api/pricing", false},
      {"hub", "GET", "/c/user/me", true},
      {"hub", "PATCH", "/c/user/me?fields=name", true},
      {"hub", "DELETE", "/c/user/me", true},
      {"hub", "POST", "/c/user/me", false},
      {"hub", "GET", "/c/plan/list?type=1", true},
      {"hub", "POST", "/c/user/phone/code", true},
      {"hub", "POST", "/c/user/phone/change", true},
      {"hub", "GET", "/c/user/phone/change", false},
      {"hub", "GET", "/prod-api/c/user/me", false},
      {"model", "POST", "/v1/chat/completions", true},
      {"model", "POST", "/v1/chat/completions?stream=1", false},
      {"other", "GET", "/api/pricing", false},
      {"", "", "", false},
  };
  std::size_t expected_sent = 0;
  for (const auto& c : cases) {
    auto request = options(c.service, c.method, c.path);
    if (c.service == "model") request = model_options();
    request["path"] = c.path;
    const auto answer = call("account_request", {{"options", request}});
    if (!c.allowed) {
      EXPECT_EQ(answer, "账号接口请求参数无效") << c.service << " " << c.method << " " << c.path;
      continue;
    }
    EXPECT_EQ(answer, self_answer) << c.service << " " << c.method << " " << c.path;
    ASSERT_EQ(sent(), ++expected_sent);
    const auto received = peer.requests().back();
    EXPECT_EQ(received.method, c.method);
    EXPECT_EQ(received.target, (c.service == "hub" ? "/prod-api" : "") + c.path);
    EXPECT_EQ(received.header("host"), c.service == "hub" ? "hub.test" : "token.test");
  }
  EXPECT_EQ(sent(), expected_sent);
}

TEST_F(AccountCommands, PathTokenAndUserIdAreCheckedBeforeAnythingIsSent) {
  const std::string credits = "/api/user/credits/daily?";
  const auto with = [&](const std::string& member, const std::string& value) {
    auto request = options("token", "GET", "/api/user/credits/daily");
    request[member] = value;
    return call("account_request", {{"options", request}});
  };
  struct Case {
    std::string member;
    std::string value;
    bool allowed;
  };
  const Case cases[] = {
      {"path", credits + std::string(4096 - credits.size(), 'q'), true},
      {"path", credits + std::string(4097 - credits.size(), 'q'), false},
      {"path", credits + "a\\b", false},
      {"path", credits + "a\nb", false},
      {"path", credits + "a\rb", false},
      {"path", credits + "a#b", false},
      {"token", std::string(8192, 't'), true},
      {"token", std::string(8193, 't'), false},
      {"token", "", false},
      {"token", "a\tb", false},
      {"token", "a\x7f", false},
      {"token", "a\u0085b", false},
      {"token", "a\u00a0b 令牌", true},
      {"userId", "007", true},
      {"userId", "18446744073709551615", true},
      {"userId", "18446744073709551616", false},
      {"userId", "0", false},
      {"userId", "000", false},
      {"userId", "+1", false},
      {"userId", "-1", false},
      {"userId", "1 ", false},
      {"userId", "", false},
  };
  std::size_t expected_sent = 0;
  for (const auto& c : cases) {
    const auto answer = with(c.member, c.value);
    const auto shown = c.member + " of " + std::to_string(c.value.size()) + " bytes";
    if (c.allowed) {
      EXPECT_EQ(answer, self_answer) << shown;
      ++expected_sent;
    } else {
      EXPECT_EQ(answer, "账号接口请求参数无效") << shown;
    }
    ASSERT_EQ(sent(), expected_sent) << shown;
  }
  EXPECT_EQ(peer.requests().back().header("new-api-user"), "18446744073709551615");
}

TEST_F(AccountCommands, AModelRequestNeedsAnApiKeyAndTheOneModel) {
  const auto model = [&](nlohmann::json request) {
    return call("account_request", {{"options", std::move(request)}});
  };
  auto request = model_options();
  request.erase("data");
  EXPECT_EQ(model(request), "模型请求参数无效");
  request["data"] = nullptr;
  EXPECT_EQ(model(request), "模型请求参数无效");
  request["data"] = nlohmann::json::array({{{"model", "deepseek-v4.1-flash"}}});
  EXPECT_EQ(model(request), "模型请求参数无效");
  request["data"] = {{"model", "deepseek-v4"}};
  EXPECT_EQ(model(request), "模型请求参数无效");
  request = model_options();
  request["token"] = "tok-" + model_api_key;
  EXPECT_EQ(model(request), "模型请求参数无效");
  request = model_options();
  request["userId"] = "0";
  EXPECT_EQ(model(request), "账号接口请求参数无效") << "not sent, but still checked";
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(model(model_options()), self_answer);
}

TEST_F(AccountCommands, EachServiceGetsItsOwnHeadersAndTheBodyInKeyOrder) {
  const auto headers_of = [](const PeerRequest& request) {
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers)
      if (name != "host" && name != "content-length") names.push_back(name);
    return names;
  };
  auto topup = options("token", "POST", "/api/user/topup");
  topup["data"] = {{"z", 1}, {"a", {{"y", 2.5}, {"b", "好"}}}};
  ASSERT_EQ(call("account_request", {{"options", topup}}), self_answer);
  auto got = peer.requests().back();
  EXPECT_EQ(headers_of(got),
            (std::vector<std::string>{"authorization", "accept", "new-api-user", "content-type"}));
  EXPECT_EQ(got.header("authorization"), "tok en-令牌");
  EXPECT_EQ(got.header("accept"), "application/json");
  EXPECT_EQ(got.header("new-api-user"), "42");
  EXPECT_EQ(got.header("content-type"), "application/json");
  EXPECT_EQ(got.body, R"({"a":{"b":"好","y":2.5},"z":1})");

  // A GET sends no body, though its data still counts against the limit.
  auto self = options("token", "GET", "/api/user/self");
  self["data"] = {{"a", 1}};
  ASSERT_EQ(call("account_request", {{"options", self}}), self_answer);
  got = peer.requests().back();
  EXPECT_EQ(headers_of(got), (std::vector<std::string>{"authorization", "accept", "new-api-user"}));
  EXPECT_EQ(got.body, "");
  self["data"] = {{"a", std::string(16'384, 'x')}};
  EXPECT_EQ(call("account_request", {{"options", self}}), "账号接口请求内容过大");

  ASSERT_EQ(call("account_request", {{"options", options("hub", "DELETE", "/c/user/me")}}),
            self_answer);
  got = peer.requests().back();
  EXPECT_EQ(got.method, "DELETE");
  EXPECT_EQ(got.header("content-type"), "application/json");
  EXPECT_EQ(got.header("new-api-user"), "42");
  EXPECT_EQ(got.body, "{}");

  ASSERT_EQ(call("account_request", {{"options", model_options()}}), self_answer);
  got = peer.requests().back();
  EXPECT_EQ(headers_of(got), (std::vector<std::string>{"authorization", "accept", "content-type"}));
  EXPECT_EQ(got.header("authorization"), "Bearer " + model_api_key);
  EXPECT_EQ(got.target, "/v1/chat/completions");
  EXPECT_EQ(got.body, R"({"messages":[],"model":"deepseek-v4.1-flash"})");
}

TEST_F(AccountCommands, RequestBodiesUpToTheServicesLimitAreSent) {
  // {"k":"<n>"} is n + 8 bytes.
  const auto topup = [&](std::size_t body_bytes) {
    auto request = options("token", "POST", "/api/user/topup");
    request["data"] = {{"k", std::string(body_bytes - 8, 'x')}};
    return call("account_request", {{"options", request}});
  };
  EXPECT_EQ(topup(16'384), self_answer);
  EXPECT_EQ(peer.requests().back().body.size(), 16'384u);
  EXPECT_EQ(topup(16'385), "账号接口请求内容过大");

  const auto chat = [&](std::size_t body_bytes) {
    auto request = model_options();
    const std::size_t others = request["data"].dump().size() + std::string(R"(,"pad":"")").size();
    request["data"]["pad"] = std::string(body_bytes - others, 'x');
    return call("account_request", {{"options", request}});
  };
  EXPECT_EQ(chat(262'144), self_answer);
  EXPECT_EQ(peer.requests().back().body.size(), 262'144u);
  EXPECT_EQ(chat(262'145), "账号接口请求内容过大");
  EXPECT_EQ(sent(), 2u);
}

TEST_F(AccountCommands, AnswersCarryAnyStatusTheBodyAsJsonOrTextAndAnAcceptableRetryHint) {
  struct Case {
    PeerResponse response;
    std::string answer;
  };
  const Case cases[] = {
      {{302, {{"Location", "https://elsewhere.test/"}}, "moved"},
       R"({"status":302,"body":"moved"})"},
      {{429, {{"Retry-After", "120"}}, R"({"z":1,"a":2,"a":3})"},
       R"({"status":429,"body":{"a":3,"z":1},"retryAfter":"120"})"},
      {{503, {{"Retry-After", ""}}, "[1, 2.5, 18446744073709551616]"},
       R"({"status":503,"body":[1,2.5,1.8446744073709552e+19],"retryAfter":""})"},
      {{200, {{"Retry-After", "a\tb" + std::string(125, 'c')}}, ""},
       R"({"status":200,"body":"","retryAfter":"a\tb)" + std::string(125, 'c') + "\"}"},
      {{200, {{"Retry-After", std::string(129, '1')}}, "plain text"},
       R"({"status":200,"body":"plain text"})"},
      {{200, {{"Retry-After", "1\xc3\xa9"}, {"Retry-After", "5"}}, "x\xff"},
       R"({"status":200,"body":"x�"})"},
  };
  for (const auto& c : cases) {
    serve(c.response);
    EXPECT_EQ(call("account_request", self_request()), c.answer) << c.response.body;
  }
  EXPECT_EQ(sent(), std::size(cases)) << "no redirect was followed";
}

TEST_F(AccountCommands, ResponseBodiesAreCappedAndBrokenExchangesSayWhere) {
  const std::size_t cap = 8'388'608;
  struct Case {
    PeerResponse response;
    std::string answer;
  };
  PeerResponse declared{200, {{"Content-Length", "9000000"}}, "{}"};
  declared.close_delimited = true;
  PeerResponse too_long{200, {}, std::string(cap + 1, ' ')};
  too_long.close_delimited = true;
  PeerResponse cut{200, {{"Content-Length", "100"}}, "{\"a\":"};
  cut.close_delimited = true;
  const Case cases[] = {
      {{200, {}, "\"" + std::string(cap - 2, 'x') + "\""},
       R"({"status":200,"body":")" + std::string(cap - 2, 'x') + "\"}"},
      {declared, "账号接口响应过大"},
      {too_long, "账号接口响应过大"},
      {cut, "账号接口响应读取失败"},
  };
  for (const auto& c : cases) {
    serve(c.response);
    EXPECT_EQ(call("account_request", self_request()), c.answer) << c.response.body.size();
  }

  app->settings.network.routes = {{"token.test", 443, "127.0.0.1", 1}};
  EXPECT_EQ(call("account_request", self_request()), "账号接口请求失败或超时，请重试");
}

TEST_F(AccountCommands, TheTokenGoesOnlyToAnHttpsServiceAddress) {
  for (const char* base : {"http://token.test", "https://user:pw@token.test", "token.test"}) {
    app->settings.token_service_url = base;
    EXPECT_EQ(call("account_request", self_request()), "无法创建账号接口连接") << base;
  }
  EXPECT_EQ(sent(), 0u);
}

TEST_F(AccountCommands, TheBridgeRefusesMissingOrMistypedOptionsFirst) {
  const std::string prefix = "invalid args `options` for command `account_request`: ";
  EXPECT_EQ(call("account_request", nlohmann::json::object()),
            "invalid args `options` for command `account_request`: command account_request "
            "missing required key options");
  auto request = options("token", "GET", "/api/user/self");
  request.erase("service");
  EXPECT_EQ(call("account_request", {{"options", request}}), prefix + "missing field `service`");
  request = options("token", "GET", "/api/user/self");
  request["userId"] = 42;
  EXPECT_EQ(call("account_request", {{"options", request}}),
            prefix + "invalid type: integer `42`, expected a string");
  request["userId"] = nullptr;
  EXPECT_EQ(call("account_request", {{"options", request}}),
            prefix + "invalid type: null, expected a string");
  EXPECT_EQ(
      call("account_request", {{"options", options("token", "GET", "/api/user/self")}, {"id", 3}}),
      "invalid args `id` for command `account_request`: invalid type: integer `3`, expected "
      "a string");
  EXPECT_EQ(sent(), 0u);
}

}  // namespace
}  // namespace corvane::auth
