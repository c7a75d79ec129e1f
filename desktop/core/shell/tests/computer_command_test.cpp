#include "corvane/computer/command.hpp"

#include <gtest/gtest.h>

#include "computer_command_fixture.hpp"

namespace corvane::computer::page_command {
namespace {

TEST_F(ComputerCommand, TheStatusIsCompactTextInItsOrderAndReadingItChangesNothing) {
  for (const char* operation : {"status", "request_permissions", "open_permission_settings"}) {
    ASSERT_TRUE(call({{"operation", operation}})) << operation;
    EXPECT_EQ(last_text, R"({"supported":true,"platform":"windows","computerId":")" +
                             computer_id() +
                             R"(","enabled":false,"connected":false,"permissions":)"
                             R"({"accessibility":true,"screenRecording":true},"allowedApps":[]})")
        << operation;
  }
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(fakes.dialogs.messages().empty());
  // The permissions are read anew each time.
  fakes.computer.set_input_desktop("Winlogon");
  EXPECT_EQ(call({{"operation", "status"}})->at("permissions"),
            json({{"accessibility", false}, {"screenRecording", false}}));
}

TEST_F(ComputerCommand, TheOperationMustBeOneOfTheTableWrittenExactly) {
  struct Case {
    json payload;
    std::string text;
  };
  const std::vector<Case> cases = {
      {json::array({{{"operation", "status"}}}), "缺少有效的 operation"},
      {"status", "缺少有效的 operation"},
      {nullptr, "缺少有效的 operation"},
      {json::object(), "缺少有效的 operation"},
      {{{"operation", ""}}, "缺少有效的 operation"},
      {{{"operation", 1}}, "缺少有效的 operation"},
      {{{"operation", std::string(4'097, 's')}}, "缺少有效的 operation"},
      {{{"operation", std::string(4'096, 's')}}, "未支持的电脑控制命令"},
      {{{"operation", "Status"}}, "未支持的电脑控制命令"},
      {{{"operation", "enable "}}, "未支持的电脑控制命令"},
      {{{"operation", "stop"}}, "未支持的电脑控制命令"},
  };
  for (const auto& item : cases) EXPECT_EQ(refusal(call(item.payload)), item.text) << item.payload;
  EXPECT_TRUE(events().empty());
}

TEST_F(ComputerCommand, AMissingPayloadIsTheBridgesOwnRefusal) {
  EXPECT_EQ(refusal(call_with(json::object())),
            "invalid args `payload` for command `computer_control`: command computer_control "
            "missing required key payload");
}

// The caller is checked before the payload is read: a payload that is no
// object would otherwise be refused for its operation.
TEST_F(ComputerCommand, OnlyTheMainWindowAtTheProgramsOwnOriginMayCall) {
  struct Case {
    std::string label;
    Result<std::string> url;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"main", fail("gone"), "无法确认控制页面来源"},
      {"browser", fail("gone"), "无法确认控制页面来源"},
      {"browser", own_page, "不允许此页面控制电脑"},
      {"Main", own_page, "不允许此页面控制电脑"},
      {"main", "http://localhost/index.html", "不允许此页面控制电脑"},
      {"main", "https://corvane.localhost/index.html", "不允许此页面控制电脑"},
      {"main", "http://corvane.localhost/index.html", "不允许此页面控制电脑"},
      {"main", "corvane://localhost:8080/index.html", "不允许此页面控制电脑"},
      {"main", "corvane://user@localhost/index.html", "不允许此页面控制电脑"},
      {"main", "corvane://user:pw@localhost/index.html", "不允许此页面控制电脑"},
      {"main", "corvane://example.com/index.html", "不允许此页面控制电脑"},
      {"main", "https://example.com/", "不允许此页面控制电脑"},
      {"main", own_page, "缺少有效的 operation"},
      {"main", "corvane://localhost", "缺少有效的 operation"},
  };
  const CommandContext context{state,      fakes.computer,  fakes.dialogs,
                               fakes.loop, tasks.spawner(), *app->computer_relay};
  for (const auto& item : cases) {
    const auto answer = computer_control(context, {item.label, item.url}, "not an object");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text, item.text) << item.label << " " << item.url.value_or("-");
  }

  // Through the bridge (which itself lets only the program's own pages
  // call): a second window of the program's own origin.
  EXPECT_EQ(refusal(call("not an object", window("second", own_page))), "不允许此页面控制电脑");
}

TEST_F(ComputerCommand, ListingAppsNeedsNoControlAndChangesNothing) {
  const auto listed = call({{"operation", "list_apps"}});
  ASSERT_TRUE(listed) << listed.error().text;
  ASSERT_TRUE(listed->contains("apps"));
  const auto& apps = listed->at("apps");
  ASSERT_EQ(apps.size(), 2u);
  // In the running list's order: by the file-name part of the id.
  EXPECT_EQ(apps[0]["appId"], editor);
  EXPECT_EQ(apps[0]["name"], "editor.exe");
  EXPECT_EQ(apps[1]["appId"], viewer);
  EXPECT_EQ(last_text.find(R"("allowedApps":[],"apps":[)"), last_text.find(R"("allowedApps")"));
  EXPECT_EQ(listed->at("enabled"), false);
  EXPECT_FALSE(record().enabled);
  EXPECT_TRUE(events().empty());
  // Every other answer leaves the member out.
  EXPECT_FALSE(call({{"operation", "status"}})->contains("apps"));

  // The running list's failure is the answer.
  fakes.computer.set_input_desktop("Winlogon");
  EXPECT_EQ(refusal(call({{"operation", "list_apps"}})), desktop_unavailable);
}

TEST_F(ComputerCommand, AProgramPathThatIsNotUtf8IsListedWithReplacementsAndTheRestAnswers) {
  add_app(30, 3000, "/opt/caf\xE9/tool\xFF");
  const auto listed = call({{"operation", "list_apps"}});
  ASSERT_TRUE(listed) << listed.error().text;
  const auto& apps = listed->at("apps");
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0]["appId"], editor);
  EXPECT_EQ(apps[1]["appId"], "/opt/caf\uFFFD/tool\uFFFD");
  EXPECT_EQ(apps[1]["name"], "tool\uFFFD");
  EXPECT_EQ(apps[2]["appId"], viewer);
  // Its id does not come back as the system has it: it cannot be allowed.
  EXPECT_EQ(refusal(enable({apps[1]["appId"].get<std::string>()})),
            "所选应用已关闭或不允许控制，请刷新应用列表");
}

TEST_F(ComputerCommand, ACatalogueOrConsentTaskThatIsLostHasItsOwnText) {
  // Only the command's own task runs; the blocking work it starts is dropped.
  const auto drop_nested = [this] {
    app->spawn_blocking = [this, calls = std::make_shared<int>(0)](std::function<void()> work) {
      if ((*calls)++ == 0) tasks.spawner()(std::move(work));
    };
  };
  drop_nested();
  EXPECT_EQ(refusal(call({{"operation", "list_apps"}})), "无法获取本机应用列表");
  drop_nested();
  EXPECT_EQ(refusal(enable({editor})), "应用授权未完成");
  EXPECT_TRUE(fakes.dialogs.messages().empty());
  EXPECT_FALSE(record().enabled);
}

// Each step fixes the previous refusal's cause, so the refusals come in
// the order of the checks; none of them shows the dialog or changes state.
TEST_F(ComputerCommand, EnablingRefusesInTheOrderOfItsChecks) {
  struct Step {
    std::function<void()> arrange;
    json apps;
    std::string text;
  };
  const auto take_over_guard = [this](bool ready) { state.takeover_ready.store(ready); };
  const std::vector<Step> steps = {
      {[&] {
         fakes.computer.set_input_desktop("Winlogon");
         take_over_guard(false);
         state.identity_saved.store(false);
       },
       json::array({1}), "请在解锁的 Windows 普通用户桌面开启电脑控制"},
      {[&] { fakes.computer.set_input_desktop("Default"); }, json::array({1}),
       "本地接管保护尚未就绪，请重启客户端后重试"},
      {[&] { take_over_guard(true); }, json::array({1}),
       "本机电脑标识尚未安全保存，请检查客户端数据目录"},
      {[&] { state.identity_saved.store(true); }, json::array({1}), "请选择允许控制的应用"},
      {[] {}, json::array({editor, 2}), "请选择允许控制的应用"},
      {[] {}, "c:\\apps\\editor.exe", "请选择允许控制的应用"},
      {[] {}, nullptr, "请选择允许控制的应用"},
      {[] {}, json::array(), "请先选择 1 至 16 个已运行应用"},
      {[] {}, json(std::vector<std::string>(17, editor)), "请先选择 1 至 16 个已运行应用"},
      {[] {}, json::array({editor, "C:\\Apps\\Editor.exe"}),
       "所选应用已关闭或不允许控制，请刷新应用列表"},
      {[] {}, json::array({"c:\\apps\\gone.exe"}), "所选应用已关闭或不允许控制，请刷新应用列表"},
      {[] {}, json::array({"c:\\apps\\editor.exe "}), "所选应用已关闭或不允许控制，请刷新应用列表"},
  };
  for (const auto& step : steps) {
    step.arrange();
    EXPECT_EQ(refusal(call({{"operation", "enable"}, {"allowedApps", step.apps}})), step.text)
        << step.apps;
  }
  // An absent list reads as null.
  EXPECT_EQ(refusal(call({{"operation", "enable"}})), "请选择允许控制的应用");
  // The running list's own failure, once the desktop check has passed.
  state.input_desktop_is_default = [] { return true; };
  fakes.computer.set_input_desktop("Winlogon");
  EXPECT_EQ(refusal(enable({editor})), desktop_unavailable);

  EXPECT_TRUE(fakes.dialogs.messages().empty());
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(record().enabled);
  EXPECT_TRUE(record().allowed_apps.empty());
}

TEST_F(ComputerCommand, EnablingAsksOnceForEachApplicationAndKeepsTheListAsSent) {
  // Sixteen entries pass, one application named sixteen times among them.
  std::vector<std::string> sent(15, editor);
  sent.push_back(viewer);
  const auto enabled = enable(sent);
  ASSERT_TRUE(enabled) << enabled.error().text;
  EXPECT_EQ(enabled->at("enabled"), true);
  EXPECT_EQ(enabled->at("connected"), false);
  EXPECT_FALSE(enabled->contains("error"));
  EXPECT_EQ(enabled->at("allowedApps"), json(sent));

  const auto dialogs = fakes.dialogs.messages();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "电脑控制授权");
  EXPECT_EQ(dialogs[0].kind, platform::MessageDialog::Kind::question);
  EXPECT_EQ(dialogs[0].owner_label, "");
  EXPECT_EQ(dialogs[0].text,
            "允许小鹈操作这些正在运行的应用：\n\neditor.exe（c:\\apps\\editor.exe）\n"
            "viewer.exe（c:\\tools\\viewer.exe）\n\n"
            "操作会使用此电脑的前台鼠标和键盘。操作期间，您移动鼠标或按键即可暂停；"
            "也可使用屏幕上的停止按钮。关闭应用后需要重新选择。");

  // The stop of whatever ran, then the switch-on: the last event is the answer.
  const auto published = events();
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back()["enabled"], true);
  EXPECT_EQ(published.back()["allowedApps"], json(sent));
  EXPECT_FALSE(published.back().contains("apps"));

  // Enabling again asks again and replaces the list.
  const auto again = enable({viewer});
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(fakes.dialogs.messages().size(), 2u);
  EXPECT_EQ(record().allowed_apps, std::vector<std::string>{viewer});
}

TEST_F(ComputerCommand, ConsentNotGivenSwitchesNothingOn) {
  // No, a dialog closed without a choice, and one that cannot be put up.
  EXPECT_EQ(refusal(enable({editor}, 1)), "已取消电脑控制授权");
  EXPECT_EQ(refusal(enable({editor}, std::nullopt)), "已取消电脑控制授权");
  fakes.dialogs.failures.set("message", "no display");
  EXPECT_EQ(refusal(enable({editor})), "已取消电脑控制授权");
  EXPECT_FALSE(record().enabled);
  EXPECT_TRUE(events().empty());
}

TEST_F(ComputerCommand, ABrokenCoreLockFailsTheSwitchOnAfterTheStop) {
  const auto generation = state.connection_generation.load();
  state.core.poison();
  EXPECT_EQ(refusal(enable({editor})), "电脑控制状态异常");
  EXPECT_EQ(state.connection_generation.load(), generation + 1);
  EXPECT_EQ(refusal(call(connect_payload())), "电脑控制状态异常");
}

TEST_F(ComputerCommand, DisablingAndDisconnectingAlwaysStopAndSayWhy) {
  auto generation = state.connection_generation.load();
  const auto disabled = call({{"operation", "disable"}});
  ASSERT_TRUE(disabled);
  EXPECT_EQ(state.connection_generation.load(), ++generation);
  EXPECT_EQ(disabled->at("enabled"), false);
  EXPECT_EQ(disabled->at("allowedApps"), json::array());
  EXPECT_EQ(disabled->at("error"), "电脑控制已停止");
  EXPECT_EQ(events().size(), 1u);

  ASSERT_TRUE(enable({editor}));
  generation = state.connection_generation.load();
  const auto disconnected = call({{"operation", "disconnect"}});
  ASSERT_TRUE(disconnected);
  EXPECT_EQ(state.connection_generation.load(), generation + 1);
  EXPECT_EQ(disconnected->at("enabled"), true);
  EXPECT_EQ(disconnected->at("allowedApps"), json::array({editor}));
  EXPECT_EQ(disconnected->at("error"), "电脑控制已停止");

  EXPECT_EQ(call({{"operation", "disable"}})->at("allowedApps"), json::array());
  EXPECT_FALSE(record().enabled);
}

TEST_F(ComputerCommand, ConnectingReadsItsMembersInOrderAndNeedsControlOn) {
  struct Case {
    std::function<void(json&)> change;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[](json& p) { p.erase("url"); }, "缺少有效的 url"},
      {[](json& p) {
         p = {{"operation", "connect"}};
       },
       "缺少有效的 url"},
      {[](json& p) { p["url"] = "not a url"; }, "电脑连接地址无效"},
      {[](json& p) { p["url"] = "wss://other.test/p/abcdefgh/api/computer/agent"; },
       "只允许当前中转的电脑连接"},
      {[](json& p) { p["url"] = "ws://relay.test/p/abcdefgh/api/computer/agent"; },
       "只允许当前中转的电脑连接"},
      {[](json& p) {
         p = {{"operation", "connect"}, {"url", relay_url}};
       },
       "缺少有效的 accountId"},
      {[](json& p) {
         p.erase("deviceId");
         p.erase("connectToken");
       },
       "缺少有效的 deviceId"},
      {[](json& p) { p["connectToken"] = ""; }, "缺少有效的 connectToken"},
      {[](json&) {}, "请先在此电脑授权应用"},
  };
  for (const auto& item : cases) {
    auto payload = connect_payload();
    item.change(payload);
    EXPECT_EQ(refusal(call(payload)), item.text) << payload;
  }
  ASSERT_TRUE(enable({editor}));
  EXPECT_EQ(refusal(call({{"operation", "connect"}})), "缺少有效的 url");
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_TRUE(record().enabled);
}

TEST_F(ComputerCommand, AConnectWithoutItsHandleFolderOrJournalStopsAndTellsWhy) {
  ASSERT_TRUE(enable({editor}));
  struct Case {
    std::function<void()> arrange;
    std::function<void()> undo;
    std::string text;
  };
  const auto handle = *state.app_handle.with([](auto& slot) { return slot; });
  const std::filesystem::path journal_file =
      outbox::journal_path(root.path() / "data/computer-control", "acct", "dev");
  const std::vector<Case> cases = {
      {[&] { (void)state.app_handle.with([](auto& slot) { slot.reset(); }); },
       [&] { (void)state.app_handle.with([&](auto& slot) { slot = handle; }); }, "电脑状态异常"},
      {[&] { fakes.folders.failures.set("data_dir", "no data"); },
       [&] { fakes.folders.failures.clear("data_dir"); }, "电脑日志目录不可用"},
      // Something that is no journal where the pair's journal belongs.
      {[&] { std::filesystem::create_directories(journal_file); },
       [&] { std::filesystem::remove(journal_file); }, journal_unsafe_error},
  };
  for (const auto& item : cases) {
    item.arrange();
    EXPECT_EQ(refusal(call(connect_payload())), item.text);
    item.undo();
    // The stop came first: control stays on without a connection.
    EXPECT_EQ(record().last_message, "电脑控制已停止");
    EXPECT_TRUE(record().enabled);
  }
  EXPECT_TRUE(state.journals.with([](auto& journals) { return journals.empty(); }).value());
  state.journals.poison();
  EXPECT_EQ(refusal(call(connect_payload())), "电脑日志状态异常");
  EXPECT_TRUE(peer.requests().empty());
}

TEST(ComputerCommandBeforeSetUp, IsRefusedForWantOfTheRelaysEnvironment) {
  auto app = shell::assemble();
  app->context = shell::generated_context(std::make_unique<shell::EmbeddedAssets>());
  platform::fake::FakeWindows windows;
  platform::WindowConfig config;
  config.label = "main";
  config.url = own_page;
  const testing::PendingCall pending(*app->bridge, command_name,
                                     {{"payload", {{"operation", "status"}}}},
                                     windows.open(std::move(config)));
  const auto answer = pending.wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(testing::answer_text(*answer), "电脑状态异常");
}

TEST(RetainRunningAllowedApps, KeepsTheRunningOrderAndEachApplicationOnce) {
  const std::vector<RunningApp> running = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
  EXPECT_EQ(retain_running_allowed_apps(running, {"c", "a", "c", "B", "x"}),
            (std::vector<RunningApp>{{"a", "A"}, {"c", "C"}}));
  EXPECT_TRUE(retain_running_allowed_apps(running, {}).empty());
}

}  // namespace
}  // namespace corvane::computer::page_command