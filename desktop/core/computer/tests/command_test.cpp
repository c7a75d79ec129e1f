#include "corvane/computer/command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/outbox.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/setup_hook.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/testing/harness.hpp"
#include "corvane/testing/task_threads.hpp"
#include "corvane/testing/wss_peer.hpp"

namespace corvane::computer::page_command {
namespace {

using nlohmann::json;
using platform::ProcessAccess;
using platform::WindowFacts;

constexpr const char* relay_host = "relay.test";
constexpr const char* relay_url = "wss://relay.test/p/abcdefgh/api/computer/agent";
constexpr const char* editor = "c:\\apps\\editor.exe";
constexpr const char* viewer = "c:\\tools\\viewer.exe";
const std::string own_page = std::string(platform::local_origin) + "/index.html";

// The program as start-up leaves it over the fakes, with two applications
// on the desktop and a loopback relay under the relay's own host. Every
// task and thread it starts is kept, so that a test can wait for their end.
struct ComputerCommand : ::testing::Test {
  ComputerCommand() {
    app->context = shell::generated_context(std::make_unique<shell::EmbeddedAssets>());
    for (auto& window : app->context->config.windows) window.create = false;
    app->windows = &fakes.windows;
    app->desktop = &desktop;
    app->program_path = [] { return Result<std::filesystem::path>("/opt/Pelicorn/corvane"); };
    app->spawn_blocking = tasks.spawner();
    app->start_thread = [this](const std::string& name,
                               std::function<void()> body) -> Result<void> {
      std::lock_guard lock(threads_mutex);
      threads.emplace_back(name, std::thread(std::move(body)));
      return {};
    };
    app->relay_host = relay_host;
    app->network = peer.seam_for(relay_host);
    add_app(0x10, 100, "C:\\Tools\\Viewer.exe");
    add_app(0x20, 200, "C:\\Apps\\Editor.exe");
    EXPECT_TRUE(shell::setup_hook(*app).has_value());
    fakes.loop.drain();  // the overlay, and with it the take-over guard
    EXPECT_TRUE(state.takeover_ready.load());
    seen_events = fakes.windows.events().size();
  }
  ~ComputerCommand() override {
    disable(state, std::nullopt, DisableMode::disable, control_stopped);
    tasks.settle();
    join_threads([](const std::string& name) { return name != "meeting-lifecycle"; });
    app.reset();
    join_threads([](const std::string&) { return true; });
  }

  void add_app(platform::NativeWindow handle, std::uint32_t pid, std::string path) {
    fakes.computer.add_window(
        {handle, WindowFacts{.visible = true,
                             .class_name = "App",
                             .pid = pid,
                             .rect = platform::ScreenRect{10, 10, 410, 310}}});
    fakes.computer.set_process(pid, {ProcessAccess::ordinary, std::move(path)});
  }

  // The threads the program started whose name `which` picks, joined.
  void join_threads(const std::function<bool(const std::string&)>& which) {
    while (true) {
      std::thread next;
      {
        std::lock_guard lock(threads_mutex);
        const auto found = std::ranges::find_if(threads, [&](auto& t) { return which(t.first); });
        if (found == threads.end()) return;
        next = std::move(found->second);
        threads.erase(found);
      }
      next.join();
    }
  }

  std::shared_ptr<platform::WebView> window(const std::string& label, const std::string& url) {
    if (auto open = fakes.windows.find(label)) {
      std::static_pointer_cast<platform::fake::FakeWebView>(open)->set_url(url);
      return open;
    }
    platform::WindowConfig config;
    config.label = label;
    config.url = url;
    return fakes.windows.open(std::move(config));
  }

  // The call as the page makes it, through the bridge: the status it
  // answered (parsed from its text) or the refusal.
  Result<json> call_with(json args, std::shared_ptr<platform::WebView> from = nullptr) {
    if (!from) from = fakes.windows.find("main");
    const testing::PendingCall pending(*app->bridge, command_name, std::move(args), from);
    const auto answer = pending.wait(&fakes.loop);
    if (!answer) return fail("never answered");
    if (!*answer) return std::unexpected(answer->error());
    const auto* value = std::get_if<nlohmann::ordered_json>(&**answer);
    if (!value || !value->is_string()) return fail("not a status text");
    last_text = value->get<std::string>();
    return json::parse(last_text);
  }
  Result<json> call(json payload, std::shared_ptr<platform::WebView> from = nullptr) {
    return call_with({{"payload", std::move(payload)}}, std::move(from));
  }
  static std::string refusal(const Result<json>& answer) {
    return answer ? "answered " + answer->dump() : answer.error().text;
  }

  Result<json> enable(json apps, std::optional<std::size_t> button = 0) {
    fakes.dialogs.answer_next_message(button);
    return call({{"operation", "enable"}, {"allowedApps", std::move(apps)}});
  }
  static json connect_payload() {
    return {{"operation", "connect"},
            {"url", relay_url},
            {"accountId", "acct"},
            {"deviceId", "dev"},
            {"connectToken", "T"}};
  }

  // The state events the windows received since the last look.
  std::vector<json> events() {
    fakes.loop.drain();
    const auto all = fakes.windows.events();
    std::vector<json> payloads;
    for (auto event = all.begin() + seen_events; event != all.end(); ++event) {
      if (event->name == state_event) payloads.push_back(event->payload);
    }
    seen_events = all.size();
    return payloads;
  }
  ControlRecord record() {
    return state.core.with_even_if_broken([](ControlRecord& record) { return record; });
  }
  std::string computer_id() {
    return state.computer_id.with([](std::string& id) { return id; }).value_or("");
  }

  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  testing::TestCa ca;
  testing::WssPeer peer{ca, {relay_host}};
  testing::TaskThreads tasks;
  std::mutex threads_mutex;
  std::vector<std::pair<std::string, std::thread>> threads;
  std::unique_ptr<shell::Application> app = shell::assemble();
  ComputerState& state = *app->states.find<ComputerState>();
  std::size_t seen_events = 0;
  std::string last_text;
};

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

// A relay that confirms the computer, asks for the allowed applications
// and keeps the connection until the program ends it.
struct ServingRelay {
  std::promise<json> hello;
  std::promise<json> answer;
  std::promise<void> ended;

  testing::WssPeer::Script script() {
    return [this](testing::WssSession& session) {
      session.accept();
      const auto introduced = json::parse(session.receive_text().value_or("{}"));
      hello.set_value(introduced);
      session.send_text(json{
          {"v", 1},
          {"kind", "hello_ack"},
          {"computerId", introduced.value("computerId", "")},
          {"accountId", "acct"},
          {"deviceId",
           "dev"}}.dump());
      session.send_text(json{
          {"v", 1},
          {"kind", "request"},
          {"id", "r1"},
          {"operation", "list_apps"},
          {"taskId", "t1"},
          {"sessionId",
           "s1"}}.dump());
      json response;
      while (auto text = session.receive_text()) {
        response = json::parse(*text);
        if (response.value("kind", "") == "response") break;
      }
      answer.set_value(response);
      session.wait_for_end();
      ended.set_value();
    };
  }
};

// Waits for what the relay reports; a guard against a hang, not a measurement.
template <class T>
T await(std::future<T>& future) {
  EXPECT_EQ(future.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  return future.get();
}

TEST_F(ComputerCommand, AConnectReachesTheRelayWhichConfirmsItAndADisableEndsIt) {
  ASSERT_TRUE(enable({editor}));
  ServingRelay relay;
  auto hello = relay.hello.get_future();
  auto answer = relay.answer.get_future();
  auto ended = relay.ended.get_future();
  peer.add_script(relay.script());

  const auto connecting = call(connect_payload());
  ASSERT_TRUE(connecting) << connecting.error().text;
  EXPECT_EQ(connecting->at("connected"), false);
  EXPECT_EQ(connecting->at("enabled"), true);
  EXPECT_EQ(connecting->at("error"), "电脑控制已停止");

  const auto introduced = await(hello);
  EXPECT_EQ(introduced["kind"], "hello");
  EXPECT_EQ(introduced["computerId"], computer_id());
  EXPECT_EQ(introduced["connectToken"], "T");
  EXPECT_EQ(introduced["allowedApps"], json::array({editor}));
  EXPECT_TRUE(peer.requests().at(0).starts_with("GET /p/abcdefgh/api/computer/agent HTTP/1.1\r\n"));
  // The worker answered from the program's own desktop.
  const auto response = await(answer);
  EXPECT_EQ(response["ok"], true) << response.dump();
  EXPECT_EQ(response["result"]["apps"], json::array({{{"appId", editor}, {"name", "editor.exe"}}}));

  const auto connected = call({{"operation", "status"}});
  EXPECT_EQ(connected->at("connected"), true);
  EXPECT_FALSE(connected->contains("error"));
  bool shown_connected = false;
  for (const auto& event : events()) shown_connected |= event["connected"] == true;
  EXPECT_TRUE(shown_connected);

  const auto disabled = call({{"operation", "disable"}});
  EXPECT_EQ(disabled->at("connected"), false);
  EXPECT_EQ(disabled->at("enabled"), false);
  await(ended);
  join_threads([](const std::string& name) { return name != "meeting-lifecycle"; });
  EXPECT_FALSE(record().connected);
}

TEST_F(ComputerCommand, LaterConnectsOfTheSamePairShareTheJournalOfTheFirst) {
  ASSERT_TRUE(enable({editor}));
  // Relays that close at once: the connection ends, the journal stays.
  for (int attempt = 0; attempt < 2; ++attempt)
    peer.add_script([](testing::WssSession& session) { session.end(); });
  ASSERT_TRUE(call(connect_payload()));
  const auto first = *state.journals.with([](auto& journals) { return journals; });
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(call(connect_payload()));
  const auto second = *state.journals.with([](auto& journals) { return journals; });
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.begin()->second, first.begin()->second);
  EXPECT_EQ(second.begin()->first, std::string("acct") + '\0' + "dev");

  auto payload = connect_payload();
  payload["deviceId"] = "other";
  ASSERT_TRUE(call(payload));
  EXPECT_EQ(state.journals.with([](auto& journals) { return journals.size(); }), 2u);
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
