#include "corvane/printer3d/capabilities.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "corvane/printer3d/task_store.hpp"
#include "print_fixture.hpp"

namespace corvane::printer3d {
namespace {

namespace fs = std::filesystem;
using testing::PeerRequest;
using testing::PeerResponse;

const std::string status_url = "https://relay.test:16667/p/box1/api/printer3d/status";
const std::string owned = R"({"status":{"ownerUuid":"a1","deviceId":"d2","online":true}})";

struct Probe : fixture::PrintCommands {
  Probe() {
    EXPECT_TRUE(harness.states.manage(state).has_value());
    answer_box([](const PeerRequest&) { return PeerResponse{.body = owned}; });
  }

  static std::string request(const std::optional<std::string>& url,
                             const std::string& device = "d2") {
    return R"({"request":{"scope":{"accountUuid":"a1","deviceId":")" + device + R"("})" +
           (url ? R"(,"verificationUrl":")" + *url + R"(")" : "") + "}}";
  }
  std::string probe(const std::optional<std::string>& url = status_url) {
    return outcome("printer_capabilities", request(url));
  }
  std::optional<AccountBinding> binding() {
    return state->preparation.with([](Preparation& p) { return p.binding; }).value();
  }
  void catalog_answers(const nlohmann::json& result) const {
    helper.script({{"catalog", {{"result", result}}}});
  }
  bool job_free() { return begin_local_job(state, "probe").has_value(); }
};

TEST_F(Probe, TheBoxConfirmsTheAccountBeforeItIsBound) {
  EXPECT_EQ(probe(std::nullopt), binding_changed);  // nothing bound since start-up
  EXPECT_EQ(probe(), R"({"workerReady":false,"slicerReady":false,"slicerPath":null,"printers":[],)"
                     R"("message":"缺少本地网格助手，请使用 Windows 完整构建脚本"})");
  const auto requests = box.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/p/box1/api/printer3d/status");
  EXPECT_EQ(requests[0].header("x-expected-account-uuid"), "a1");
  ASSERT_TRUE(binding().has_value());
  EXPECT_EQ(binding()->account, "a1");
  EXPECT_EQ(binding()->device, "d2");
  // Later probes without an address reuse the binding; another device does not have it.
  EXPECT_EQ(nlohmann::json::parse(probe(std::nullopt)).at("workerReady"), false);
  EXPECT_EQ(outcome("printer_capabilities", request(std::nullopt, "d9")), binding_changed);
  EXPECT_EQ(box.requests().size(), 1u);
}

TEST_F(Probe, AStatusAddressOtherThanTheBoxStatusIsRefusedAndTheBindingKept) {
  bind("a1", "d2");
  const struct {
    std::string url;
    std::string text;
  } cases[] = {
      {"not an address", box_url_unreadable},
      {"https://other.test:16667/p/box1/api/printer3d/status", box_url_foreign},
      {"https://relay.test/p/box1/api/printer3d/status", box_url_foreign},
      {"https://relay.test:16667/p/box1/api/printer3d/tasks", status_url_invalid},
      {"https://relay.test:16667/p/box1/api/printer3d/status/", status_url_invalid},
      {"https://relay.test:16667/p/box1/api/printer3d/status?fresh=1", status_url_invalid},
      {"https://relay.test:16667/p/box1/api/printer3d/status?", status_url_invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(probe(c.url), c.text) << c.url;
  EXPECT_TRUE(box.requests().empty());
  EXPECT_TRUE(binding().has_value());
}

TEST_F(Probe, AFailedBoxAnswerGivesItsTextAndLeavesNothingBound) {
  const struct {
    std::string name;
    PeerResponse answer;
    std::string text;
  } cases[] = {
      {"refused", {.status = 404, .body = owned}, "盒子校验失败（HTTP 404），请重新连接"},
      {"cut short",
       {.headers = {{"Content-Length", "100"}}, .body = R"({"status":)", .close_delimited = true},
       box_answer_unreadable},
      {"too large", {.body = std::string(box_answer_limit + 1, ' ')}, box_answer_too_large},
      {"not JSON", {.body = "{status"}, box_answer_invalid},
      {"another owner",
       {.body = R"({"status":{"ownerUuid":"a9","deviceId":"d2"}})"},
       box_answer_foreign},
      {"another box", {.body = R"({"ownerUuid":"a1","deviceId":"d9"})"}, box_answer_foreign},
      {"a status without the owner data",
       {.body = R"({"status":{"online":true},"ownerUuid":"a1","deviceId":"d2"})"},
       box_answer_foreign},
      {"a status that is no object",
       {.body = R"({"status":"ok","ownerUuid":"a1","deviceId":"d2"})"},
       box_answer_foreign},
      {"not an object", {.body = R"(["a1","d2"])"}, box_answer_foreign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bind("a1", "d2");
    answer_box([answer = c.answer](const PeerRequest&) { return answer; });
    EXPECT_EQ(probe(), c.text);
    EXPECT_FALSE(binding().has_value());
    EXPECT_EQ(status(), binding_changed);
  }
}

TEST_F(Probe, OwnerDataAtTheTopLevelPassToo) {
  answer_box([](const PeerRequest&) {
    return PeerResponse{.body = R"({"ownerUuid":"a1","deviceId":"d2","version":3})"};
  });
  EXPECT_EQ(nlohmann::json::parse(probe()).at("workerReady"), false);
  EXPECT_TRUE(binding().has_value());
}

TEST_F(Probe, AnUnreachableBoxIsToldAsSuch) {
  // The relay's name is routed to a port where nothing listens any more.
  std::uint16_t closed_port = 0;
  {
    testing::HttpsPeer gone(ca, {"relay.test"}, [](const PeerRequest&) { return PeerResponse{}; });
    closed_port = gone.port();
  }
  PrintHost host;
  host.state = state;
  host.folders = [this]() -> const platform::KnownFolders* { return &harness.fakes.folders; };
  host.box = [&] {
    auto seam = box.seam_for("relay.test", box_port);
    for (auto& route : seam.routes) route.to_port = closed_port;
    return BoxAccess{"relay.test", seam};
  };
  bind("a1", "d2");
  const auto call = nlohmann::json::parse(request(status_url)).at("request");
  const auto answer =
      printer_capabilities({host, Caller{"main", testing::From{}.url}, read_request(call)});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, box_unreachable);
  EXPECT_FALSE(binding().has_value());
}

TEST_F(Probe, AProbeOvertakenWhileTheBoxAnswersBindsNothing) {
  testing::Gate arrived;
  testing::Gate release;
  std::atomic<int> asked{0};
  answer_box([&](const PeerRequest&) {
    if (asked++ == 0) {
      arrived.open();
      release.wait();
    }
    return PeerResponse{.body = owned};
  });
  bind("a1", "d2");
  const auto first = start("printer_capabilities", request(status_url));
  arrived.wait();
  // Dropped while the box is asked: other commands are refused meanwhile.
  EXPECT_FALSE(binding().has_value());
  EXPECT_EQ(status(), binding_changed);
  EXPECT_EQ(nlohmann::json::parse(probe()).at("workerReady"), false);  // a later probe
  release.open();
  EXPECT_EQ(finish(first), probe_overtaken);
  // The later probe's binding stands.
  ASSERT_TRUE(binding().has_value());
  EXPECT_EQ(binding()->device, "d2");
}

TEST_F(Probe, ASignOutWhileTheBoxAnswersVoidsTheProbe) {
  testing::Gate arrived;
  testing::Gate release;
  answer_box([&](const PeerRequest&) {
    arrived.open();
    release.wait();
    return PeerResponse{.body = owned};
  });
  const auto pending = start("printer_capabilities", request(status_url));
  arrived.wait();
  forget_account_binding(harness.states);
  release.open();
  EXPECT_EQ(finish(pending), probe_overtaken);
  EXPECT_FALSE(binding().has_value());
}

TEST_F(Probe, TheRecordTellsWhatIsMissing) {
  // No helper: so it reads even with a slicer installed.
  const auto slicer = install_slicer();
  EXPECT_EQ(probe(),
            R"({"workerReady":false,"slicerReady":false,"slicerPath":)" +
                nlohmann::json(slicer.string()).dump() +
                R"(,"printers":[],"message":"缺少本地网格助手，请使用 Windows 完整构建脚本"})");
  // A helper and no slicer.
  helper.install_program();
  {
    std::lock_guard lock(environment_mutex);
    environment.clear();
  }
  EXPECT_EQ(probe(), R"({"workerReady":true,"slicerReady":false,"slicerPath":null,"printers":[],)"
                     R"("message":"请安装 Anycubic Slicer Next，或选择已安装的程序"})");
  EXPECT_FALSE(fs::exists(data() / "helper-request.json"));
}

TEST_F(Probe, TheHelperReadsThePresetsUnderTheConfigurationJob) {
  helper.install_program();
  const auto slicer = install_slicer();
  const auto presets = nlohmann::json::parse(R"([{"id":"kobra","name":"Kobra 3"}])");
  const struct {
    std::string name;
    nlohmann::json result;
    std::string record;
  } cases[] = {
      {"an object",
       {{"ok", true}, {"value", {{"printers", presets}, {"version", 2}}}},
       R"({"workerReady":true,"slicerReady":true,"slicerPath":"<slicer>","printers":)" +
           presets.dump() + R"(,"message":""})"},
      {"an object without printers",
       {{"ok", true}, {"value", {{"version", 2}}}},
       R"({"workerReady":true,"slicerReady":true,"slicerPath":"<slicer>","printers":null,"message":""})"},
      {"an array",
       {{"ok", true}, {"value", presets}},
       R"({"workerReady":true,"slicerReady":true,"slicerPath":"<slicer>","printers":null,"message":""})"},
      {"a failure",
       {{"ok", false}, {"error", "无法读取切片预设"}},
       R"({"workerReady":true,"slicerReady":false,"slicerPath":"<slicer>","printers":[],)"
       R"("message":"无法读取切片预设"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    catalog_answers(c.result);
    auto expected = c.record;
    expected.replace(expected.find("<slicer>"), 8, slicer.string());
    EXPECT_EQ(probe(), expected);
    EXPECT_EQ(
        nlohmann::json::parse(content(data() / "helper-request.json")),
        (nlohmann::json{
            {"action", "catalog"}, {"slicer", slicer.string()}, {"folder", data().string()}}));
    EXPECT_TRUE(job_free());
  }
}

TEST_F(Probe, WhileAnotherJobRunsTheCachedCatalogueAnswers) {
  helper.install_program();
  install_slicer();
  auto other = begin_local_job(state, "a1:d2:j9:1");
  ASSERT_TRUE(other.has_value());
  const struct {
    std::string name;
    std::optional<std::string> cache;
    bool ready;
    std::string printers;
    std::string message;
  } cases[] = {
      {"no cache", std::nullopt, false, "[]", catalog_deferred},
      {"a damaged cache", "[{", false, "[]", catalog_deferred},
      {"a cache", R"({"printers":[{"id":"kobra"}]})", true, R"({"printers":[{"id":"kobra"}]})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(data() / catalog_file);
    if (c.cache) write(data() / catalog_file, *c.cache);
    const auto record = nlohmann::json::parse(probe());
    EXPECT_EQ(record.at("slicerReady"), c.ready);
    EXPECT_EQ(record.at("printers"), nlohmann::json::parse(c.printers));
    EXPECT_EQ(record.at("message"), c.message);
  }
  EXPECT_FALSE(fs::exists(data() / "helper-request.json"));
}

TEST_F(Probe, ASignOutWhileThePresetsAreReadIsRefusedAtTheEnd) {
  helper.install_program();
  install_slicer();
  fixture::SigningOutProcesses signing_out(processes, harness.states);
  helper_processes = &signing_out;
  EXPECT_EQ(probe(), binding_changed);
  EXPECT_TRUE(fs::exists(data() / "helper-request.json"));
  EXPECT_TRUE(job_free());
}

}  // namespace
}  // namespace corvane::printer3d
