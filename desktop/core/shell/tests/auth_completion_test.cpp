#include "corvane/auth/completion.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "auth_sign_in_program.hpp"
#include "corvane/shell/setup_hook.hpp"

namespace corvane::auth::sign_in_testing {
namespace {

const std::string redirect_base = "com.harrowin.app://callback?";

const std::string full_record =
    R"({"accessToken":"dev-tok","userId":42,"userUuid":"uuid-profile","nickname":"小明",)"
    R"("phone":"13800000000","group":"vip"})";

TEST(SignInAnswers, AStatusOutside2xxIsTheServicesMessageOrTheStatusAndBody) {
  struct Case {
    long status;
    std::string body;
    std::string failure;  // empty: the JSON of the body
  };
  const Case cases[] = {
      {502, "bad gateway", "HTTP 502: bad gateway"},
      {401, R"({"message":"令牌无效"})", "令牌无效"},
      {400, R"({"message":""})", ""},
      {400, R"({"message":7})", R"(HTTP 400: {"message":7})"},
      {302, "", "HTTP 302: "},
      {500, "\xff", "HTTP 500: \xef\xbf\xbd"},
      {200, R"({"a":1})", ""},
      {204, "[]", ""},
  };
  for (const auto& c : cases) {
    const auto read = read_json_response({c.status, {}, c.body, "https://id.test/"});
    if (c.status >= 200 && c.status < 300) {
      ASSERT_TRUE(read.has_value()) << c.body;
      EXPECT_EQ(*read, nlohmann::json::parse(c.body));
    } else {
      ASSERT_FALSE(read.has_value()) << c.body;
      EXPECT_EQ(read.error().text, c.failure);
    }
  }
  const auto not_json = read_json_response({200, {}, "<html>", ""});
  ASSERT_FALSE(not_json.has_value());
  EXPECT_TRUE(not_json.error().text.starts_with("响应不是合法 JSON：")) << not_json.error().text;
  EXPECT_GT(not_json.error().text.size(), std::string("响应不是合法 JSON：").size());
}

TEST_F(SignInProgram, ARedirectFromTheWindowSignsInWithTheAttemptsVerifier) {
  const auto attempt = start_sign_in();
  EXPECT_TRUE(navigate_auth("https://id.test/oidc/auth?x"));
  EXPECT_FALSE(navigate_auth(redirect_base + "code=c%2B1&state=" + attempt.state));
  // The refused navigation reports itself cancelled; that is no failure.
  auth_window()->handlers().load_failed(redirect_base, true);
  ASSERT_TRUE(until_scripts(1));
  EXPECT_EQ(scripts(), std::vector<std::string>{resolved(full_record)});
  EXPECT_FALSE(auth_window());
  EXPECT_EQ(main->operations(), (std::vector<std::string>{"unminimize", "show", "focus"}));

  const auto exchange = id_peer.requests();
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(exchange[0].method, "POST");
  EXPECT_EQ(exchange[0].target, "/oidc/token");
  EXPECT_EQ(exchange[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(
      exchange[0].body,
      "grant_type=authorization_code&code=c%2B1&redirect_uri=com.harrowin.app%3A%2F%2Fcallback"
      "&client_id=pelicorndesktop2024ab&code_verifier=" +
          attempt.verifier);
  const auto platform = api_peer.requests();
  ASSERT_EQ(platform.size(), 2u);
  EXPECT_EQ(platform[0].method, "POST");
  EXPECT_EQ(platform[0].target, "/api/user/login/oidc/device");
  EXPECT_EQ(platform[0].header("content-type"), "application/json");
  EXPECT_EQ(platform[0].body, R"({"access_token":"oauth-1","client_id":"pelicorndesktop2024ab"})");
  EXPECT_EQ(platform[1].method, "GET");
  EXPECT_EQ(platform[1].target, "/api/user/self");
  EXPECT_EQ(platform[1].header("authorization"), "dev-tok");
  EXPECT_EQ(platform[1].header("new-api-user"), "42");

  EXPECT_EQ(printer_lan_account(), "uuid-profile");
  EXPECT_EQ(print_preparation_resets(), 1u);
  EXPECT_FALSE(pending());
}

TEST_F(SignInProgram, TheRedirectIsCheckedAgainstThePendingAttemptWhichItUsesUp) {
  struct Case {
    std::string query;  // "{state}" stands for the attempt's
    std::string message;
  };
  const Case cases[] = {
      {"error=access_denied&error_description=用户取消了授权&state={state}&code=c",
       "用户取消了授权"},
      {"error=access_denied&state={state}&code=c", "access_denied"},
      {"error_description=&code=c", ""},
      {"state=other&code=c", "登录校验失败，请重新登录"},
      {"code=c", "登录校验失败，请重新登录"},
      {"state={state}&state=other&code=c", "登录校验失败，请重新登录"},
      {"state={state}x&code=c", "登录校验失败，请重新登录"},
      {"state={state}", "登录响应缺少授权码，请重新登录"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    const auto attempt = start_sign_in();
    std::string query = c.query;
    if (const auto at = query.find("{state}"); at != std::string::npos)
      query.replace(at, 7, attempt.state);
    EXPECT_FALSE(navigate_auth(redirect_base + query));
    ASSERT_TRUE(until_scripts(expected.size() + 1)) << c.query;
    expected.push_back(rejected(c.message));
    EXPECT_EQ(scripts(), expected) << c.query;
    EXPECT_FALSE(pending()) << c.query;
    EXPECT_TRUE(until([&] { return !auth_window(); })) << c.query;
  }
  // A redirect arriving afterwards finds nothing pending: it only brings the main window forward.
  app->sign_in_callback(redirect_base + "code=c&state=x");
  settle();
  EXPECT_EQ(scripts(), expected);
  EXPECT_TRUE(id_peer.requests().empty());
  const auto operations = main->operations();
  ASSERT_GE(operations.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(operations.end() - 3, operations.end()),
            (std::vector<std::string>{"unminimize", "show", "focus"}));
}

// `app->sign_in_callback` is where the shell hands the addresses that come
// back through the deep-link scheme, from this copy or a later start.
TEST_F(SignInProgram, TheSameRedirectInTheWindowAndAsADeepLinkCompletesOnce) {
  const auto attempt = start_sign_in();
  const std::string redirect = redirect_base + "code=c&state=" + attempt.state;
  EXPECT_FALSE(navigate_auth(redirect));
  app->sign_in_callback(redirect);
  ASSERT_TRUE(until_scripts(1));
  settle();
  EXPECT_EQ(scripts(), std::vector<std::string>{resolved(full_record)});
  EXPECT_EQ(id_peer.requests().size(), 1u);

  // Addresses of other schemes are no redirects.
  const auto second = start_sign_in();
  app->sign_in_callback("https://id.test/redirect_base?code=c&state=" + second.state);
  EXPECT_TRUE(navigate_auth("https://id.test/redirect_base?code=c&state=" + second.state));
  fakes.loop.drain();
  EXPECT_EQ(pending()->state, second.state);
  EXPECT_TRUE(auth_window());
}

TEST_F(SignInProgram, AddressesOpenedThroughTheSchemeReachTheSignInOnceSetUpHasRun) {
  app->deep_links.set_schemes(shell::deep_link_schemes(app->context->config));
  app->program_path = [] { return Result<std::filesystem::path>("/opt/Pelicorn/corvane"); };
  app->start_thread = [](const std::string&, std::function<void()>) -> Result<void> { return {}; };
  ASSERT_TRUE(shell::setup_hook(*app).has_value());
  settle();

  const auto first = start_sign_in();
  app->deep_links.announce(nlohmann::json::array({redirect_base + "code=c&state=" + first.state}));
  ASSERT_TRUE(until_scripts(1));
  EXPECT_EQ(scripts()[0], resolved(full_record));

  // A later start handing over the address goes the same way.
  const auto second = start_sign_in();
  shell::on_second_instance(
      *app, {"/opt/Pelicorn/corvane", redirect_base + "error=access_denied&state=" + second.state},
      "/");
  ASSERT_TRUE(until_scripts(2));
  EXPECT_EQ(scripts()[1], rejected("access_denied"));
  EXPECT_FALSE(pending());
}

TEST_F(SignInProgram, TwoSignInsLeaveTheSecondPendingAndTheFirstsRedirectEndsIt) {
  const auto first = start_sign_in();
  const auto second = start_sign_in();
  app->sign_in_callback(redirect_base + "code=c&state=" + first.state);
  ASSERT_TRUE(until_scripts(1));
  EXPECT_EQ(scripts()[0], rejected("登录校验失败，请重新登录"));
  app->sign_in_callback(redirect_base + "code=c&state=" + second.state);
  settle();
  EXPECT_EQ(scripts().size(), 1u);
  EXPECT_TRUE(id_peer.requests().empty());
}

TEST_F(SignInProgram, TokenServiceFailuresRejectWithTheirTextAndBindNoAccount) {
  using testing::PeerResponse;
  struct Case {
    const char* name;
    std::string path;
    PeerResponse answer;
    std::string message;
    bool prefix_only = false;  // the parser's own text follows
  };
  const std::string device = "/api/user/login/oidc/device";
  const Case cases[] = {
      {"token 502", "/oidc/token", {502, {}, "bad gateway"}, "HTTP 502: bad gateway"},
      {"token message", "/oidc/token", json_answer({{"message", "invalid_grant"}}, 400),
       "invalid_grant"},
      {"token not JSON", "/oidc/token", {200, {}, "<html>"}, "响应不是合法 JSON：", true},
      {"token without access_token", "/oidc/token", json_answer({{"id_token", "x"}}),
       "未获取到登录凭证，请重新登录"},
      {"token empty", "/oidc/token", json_answer({{"access_token", ""}}),
       "未获取到登录凭证，请重新登录"},
      {"token not an object", "/oidc/token", json_answer({"access_token"}),
       "未获取到登录凭证，请重新登录"},
      {"device 502", device, {502, {}, "upstream down"}, "HTTP 502: upstream down"},
      {"device not an object", device, json_answer(nlohmann::json::array()), "登录失败"},
      {"device refused, empty message", device, json_answer({{"success", false}, {"message", ""}}),
       ""},
      {"device refused", device, json_answer({{"success", false}, {"message", "账号已停用"}}),
       "账号已停用"},
      {"device refused without message", device, json_answer({{"success", "true"}}), "登录失败"},
      {"device without data", device, json_answer({{"success", true}}), "登录响应缺少凭证"},
      {"device without token", device,
       json_answer({{"success", true}, {"data", {{"access_token", ""}, {"user_id", 1}}}}),
       "登录响应缺少凭证"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto attempt = start_sign_in();
    answer(c.path, [answer = c.answer](const auto&) { return answer; });
    EXPECT_FALSE(navigate_auth(redirect_base + "code=c&state=" + attempt.state));
    ASSERT_TRUE(until_scripts(i + 1)) << c.name;
    const auto got = scripts().back();
    if (c.prefix_only)
      EXPECT_TRUE(message_of(got).starts_with(c.message)) << c.name << ": " << got;
    else
      EXPECT_EQ(got, rejected(c.message)) << c.name;
    // Put the service right again for the next case.
    answer(c.path, [](const auto&) { return json_answer({{"access_token", "oauth-1"}}); });
    if (c.path == device)
      answer(device, [](const auto&) {
        return json_answer({{"success", true}, {"data", {{"access_token", "t"}, {"user_id", 1}}}});
      });
  }
  EXPECT_EQ(printer_lan_account(), std::nullopt);
  EXPECT_EQ(print_preparation_resets(), 0u);
}

TEST_F(SignInProgram, UnreachableServicesRejectWithTheirPrefixes) {
  struct Case {
    std::string sign_in_service, token_service, prefix;
  };
  const Case cases[] = {
      {"https://down.test", "https://api.test", "无法连接登录服务，请检查网络后重试："},
      {"https://id.test", "https://down.test", "无法连接平台服务，请检查网络后重试："},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    app->settings.sign_in_service_url = cases[i].sign_in_service;
    app->settings.token_service_url = cases[i].token_service;
    const auto attempt = start_sign_in();
    app->sign_in_callback(redirect_base + "code=c&state=" + attempt.state);
    ASSERT_TRUE(until_scripts(i + 1));
    const auto message = message_of(scripts()[i]);
    EXPECT_TRUE(message.starts_with(cases[i].prefix)) << message;
    EXPECT_GT(message.size(), cases[i].prefix.size()) << message;
  }
  EXPECT_EQ(printer_lan_account(), std::nullopt);
}

TEST_F(SignInProgram, TheRecordTakesWhatTheDeviceLoginAndTheProfileGive) {
  struct Case {
    const char* name;
    nlohmann::json device_data;
    testing::PeerResponse profile;
    std::string record;
    std::string user_header;
    std::optional<std::string> bound;
  };
  const auto profile = [](nlohmann::json data) {
    return json_answer({{"success", true}, {"data", data}});
  };
  const Case cases[] = {
      {"fractional id, username as nickname",
       {{"access_token", "t"}, {"user_id", 12.5}, {"user_uuid", "u-1"}},
       profile({{"display_name", ""}, {"username", "bob"}, {"uuid", ""}}),
       R"({"accessToken":"t","userId":-1,"userUuid":"u-1","nickname":"bob","phone":"","group":""})",
       "-1",
       "u-1"},
      {"no id, profile fails",
       {{"access_token", "t"}, {"user_uuid", "u-2"}},
       {500, {}, "oops"},
       R"({"accessToken":"t","userId":-1,"userUuid":"u-2","nickname":"","phone":"","group":""})",
       "-1",
       "u-2"},
      {"id too large, profile refused",
       {{"access_token", "t"}, {"user_id", 9223372036854775808ull}},
       json_answer({{"success", false}, {"data", {{"username", "x"}}}}),
       R"({"accessToken":"t","userId":-1,"userUuid":"","nickname":"","phone":"","group":""})",
       "-1",
       std::nullopt},
      {"negative id, profile data not an object",
       {{"access_token", "t"}, {"user_id", -7}, {"user_uuid", 5}},
       profile("nobody"),
       R"({"accessToken":"t","userId":-7,"userUuid":"","nickname":"","phone":"","group":""})",
       "-7",
       std::nullopt},
      {"profile not JSON, unsafe uuid",
       {{"access_token", "t"}, {"user_id", 3}, {"user_uuid", "a/b"}},
       {200, {}, "<html>"},
       R"({"accessToken":"t","userId":3,"userUuid":"a/b","nickname":"","phone":"","group":""})",
       "3",
       std::nullopt},
      {"profile with odd members",
       {{"access_token", "t"}, {"user_id", 4}},
       profile({{"display_name", 1},
                {"username", 2},
                {"phone", nullptr},
                {"group", "g"},
                {"uuid", "p-4"}}),
       R"({"accessToken":"t","userId":4,"userUuid":"p-4","nickname":"","phone":"","group":"g"})",
       "4",
       "p-4"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    answer("/api/user/login/oidc/device", [data = c.device_data](const auto&) {
      return json_answer({{"success", true}, {"data", data}});
    });
    answer("/api/user/self", [response = c.profile](const auto&) { return response; });
    const auto attempt = start_sign_in();
    app->sign_in_callback(redirect_base + "code=c&state=" + attempt.state);
    ASSERT_TRUE(until_scripts(i + 1)) << c.name;
    EXPECT_EQ(scripts()[i], resolved(c.record)) << c.name;
    const auto requests = api_peer.requests();
    ASSERT_EQ(requests.size(), 2 * (i + 1)) << c.name;
    EXPECT_EQ(requests.back().header("new-api-user"), c.user_header) << c.name;
    EXPECT_EQ(printer_lan_account(), c.bound) << c.name;
  }
  EXPECT_EQ(print_preparation_resets(), std::size(cases));
}

TEST_F(SignInProgram, ATokenThatWouldBreakTheHeaderLineIsNotSentToTheProfile) {
  answer("/api/user/login/oidc/device", [](const auto&) {
    return json_answer(
        {{"success", true}, {"data", {{"access_token", "t\r\nX-Other: 1"}, {"user_id", 1}}}});
  });
  const auto attempt = start_sign_in();
  app->sign_in_callback(redirect_base + "code=c&state=" + attempt.state);
  ASSERT_TRUE(until_scripts(1));
  EXPECT_EQ(
      scripts()[0],
      resolved(
          R"({"accessToken":"t\r\nX-Other: 1","userId":1,"userUuid":"","nickname":"","phone":"","group":""})"));
  EXPECT_EQ(api_peer.requests().size(), 1u);
}

}  // namespace
}  // namespace corvane::auth::sign_in_testing
