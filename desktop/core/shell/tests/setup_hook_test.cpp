#include "corvane/shell/setup_hook.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/overlay.hpp"
#include "corvane/computer/transport.hpp"
#include "corvane/fabrisk/commands.hpp"
#include "corvane/fabrisk/runtime.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/shell/meeting.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "started_application.hpp"

namespace corvane::shell {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The application as start-up leaves it, over the fakes. Threads it starts
// are joined once the application (and with it the meeting channel) is gone.
struct SetUp : ::testing::Test {
  SetUp() {
    prepare_for_setup(*app, fakes, desktop);
    app->spawn_blocking = [](std::function<void()> work) { work(); };
    app->start_thread = [this](const std::string& name,
                               std::function<void()> body) -> Result<void> {
      thread_names.push_back(name);
      threads.emplace_back(std::move(body));
      return {};
    };
    app->sign_in_callback = [this](const std::string& url) { signed_in.push_back(url); };
  }
  ~SetUp() override {
    app.reset();
    for (auto& thread : threads) thread.join();
  }

  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  std::vector<std::thread> threads;
  std::vector<std::string> thread_names;
  std::vector<std::string> signed_in;
  std::unique_ptr<Application> app = assemble();
};

TEST_F(SetUp, BuildsTheMainWindowHiddenAndShowsItPlacedOnItsMonitor) {
  ASSERT_TRUE(setup_hook(*app).has_value());
  const auto main = fakes.windows.fake("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->config().visible);
  EXPECT_EQ(main->config().url, "corvane://localhost/index.html");
  EXPECT_EQ(main->operations(),
            (std::vector<std::string>{"set_inner_size 1440x907.2", "set_position 240,86.4", "show",
                                      "focus"}));
  EXPECT_TRUE(main->visible());
  EXPECT_EQ(thread_names, std::vector<std::string>{"meeting-lifecycle"});
  EXPECT_TRUE(app->states.find<meeting::MeetingLifecycle>());
  EXPECT_TRUE(std::filesystem::is_regular_file(root.path() / "data/computer-control/computer-id"));
  EXPECT_TRUE(app->states.find<computer::ComputerState>()->identity_saved.load());
  // The renderer watcher is installed from the loop, after the hook.
  EXPECT_FALSE(main->handlers().process_failed);
  fakes.loop.drain();
  EXPECT_TRUE(main->handlers().process_failed);
  EXPECT_TRUE(main->handlers().close_requested);
}

TEST_F(SetUp, TheWorkbenchHandlerIsQueuedFirstKeepsTheOtherHandlersAndMarksTheWorkbenchReady) {
  ASSERT_TRUE(setup_hook(*app).has_value());
  const auto runtime = app->states.find<fabrisk::Runtime>();
  const auto main = fakes.windows.fake("main");
  EXPECT_FALSE(main->handlers().basic_auth);
  ASSERT_TRUE(fakes.loop.run_next());
  EXPECT_TRUE(main->handlers().basic_auth);
  EXPECT_FALSE(main->handlers().process_failed) << "the renderer watcher comes after it";
  EXPECT_TRUE(runtime->auth_ready->load());
  fakes.loop.drain();
  EXPECT_TRUE(main->handlers().basic_auth);
  EXPECT_TRUE(main->handlers().process_failed);
  EXPECT_TRUE(main->handlers().close_requested);
  EXPECT_TRUE(main->handlers().destroyed);
  using Handlers = platform::WebViewHandlers;
  EXPECT_TRUE(std::holds_alternative<Handlers::DefaultAuth>(
      main->raise_basic_auth("https://example.test/", "Basic realm=\"other\"")));
  EXPECT_TRUE(std::holds_alternative<Handlers::CancelAuth>(main->raise_basic_auth(
      "http://127.0.0.1:4000/", "Basic realm=\"fabrisk-" + std::string(32, '0') + "\"")))
      << "nothing runs: refused, never prompted";
}

TEST_F(SetUp, AMainWindowGoneBeforeTheQueueRunsLeavesTheWorkbenchUnstartable) {
  ASSERT_TRUE(setup_hook(*app).has_value());
  const auto main = fakes.windows.fake("main");
  ASSERT_TRUE(main->destroy().has_value());
  fakes.loop.drain();
  EXPECT_FALSE(app->states.find<fabrisk::Runtime>()->auth_ready->load());
  std::optional<Result<platform::Answer>> outcome;
  app->bridge->call(
      {"fabrisk_runtime_start", app->invoke_key, nlohmann::json::object(), main},
      platform::Reply([&](Result<platform::Answer> value) { outcome = std::move(value); }));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->error().text, fabrisk::auth_not_ready);
}

TEST_F(SetUp, ComputerControlReachesTheWindowsOnlyOnceSetUpHasRun) {
  auto& computer = *app->states.find<computer::ComputerState>();
  const auto state_events = [&] {
    fakes.loop.drain();
    return std::ranges::count(fakes.windows.events(), std::string(computer::state_event),
                              &platform::fake::FakeWindows::Event::name);
  };
  computer::disable(computer, std::nullopt, computer::DisableMode::disable, "电脑控制已停止");
  EXPECT_EQ(state_events(), 0);

  ASSERT_TRUE(setup_hook(*app).has_value());
  computer::disable(computer, std::nullopt, computer::DisableMode::disable, "电脑控制已停止");
  EXPECT_EQ(state_events(), 1);
  std::ifstream id_file(root.path() / "data/computer-control/computer-id");
  const std::string id{std::istreambuf_iterator<char>(id_file), {}};
  const auto events = fakes.windows.events();
  const auto status = std::ranges::find(events, std::string(computer::state_event),
                                        &platform::fake::FakeWindows::Event::name);
  ASSERT_NE(status, events.end());
  EXPECT_EQ(status->payload["computerId"], id);
}

TEST_F(SetUp, ComputerControlGetsItsDesktopCheckAndItsOverlayOnTheLoop) {
  auto& computer = *app->states.find<computer::ComputerState>();
  EXPECT_FALSE(computer::current_status(computer).desktop_permitted);
  ASSERT_TRUE(setup_hook(*app).has_value());
  EXPECT_TRUE(computer::current_status(computer).desktop_permitted);
  fakes.computer.set_input_desktop("Winlogon");
  EXPECT_FALSE(computer::current_status(computer).desktop_permitted);
  ASSERT_TRUE(app->computer_overlay);
  EXPECT_EQ(app->computer_overlay->state.load(), &computer);
  EXPECT_EQ(app->computer_overlay->main_window.load(), fakes.windows.fake("main")->native_handle());
  // The overlay is made on the loop, after the hook.
  EXPECT_FALSE(fakes.computer.overlay());
  fakes.loop.drain();
  ASSERT_TRUE(fakes.computer.overlay());
  EXPECT_EQ(app->computer_overlay->overlay_window.load(), fakes.computer.overlay()->handle());
  EXPECT_TRUE(fakes.computer.watching());
  EXPECT_TRUE(computer.takeover_ready.load());
  // What "connect" starts a relay connection with.
  ASSERT_TRUE(app->computer_relay);
  EXPECT_EQ(app->computer_relay->relay_host, app->settings.relay_host);
  EXPECT_EQ(app->computer_relay->desktop, &fakes.computer);
  ASSERT_TRUE(app->computer_relay->start_session);
  EXPECT_TRUE(app->computer_relay->start_session().has_value());
  fakes.computer.failures.set("connect_element_reader", "no bus");
  EXPECT_FALSE(app->computer_relay->start_session().has_value());
}

TEST_F(SetUp, AnOverlayThatCannotBeQueuedLeavesTheReasonAndTheGuardDown) {
  fakes.loop.stop();
  ASSERT_TRUE(setup_hook(*app).has_value());
  auto& computer = *app->states.find<computer::ComputerState>();
  EXPECT_FALSE(computer.takeover_ready.load());
  EXPECT_EQ(computer::current_status(computer).error, "无法显示电脑控制停止按钮");
}

TEST_F(SetUp, RegistersTheSchemesUrlClassForTheRunningProgram) {
  ASSERT_TRUE(setup_hook(*app).has_value());
  const std::string key = "Software\\Classes\\com.harrowin.app";
  EXPECT_EQ(
      fakes.registry.writes(),
      (std::vector<std::string>{"create " + key, "set " + key + " ", "set " + key + " URL Protocol",
                                "create " + key + "\\DefaultIcon", "set " + key + "\\DefaultIcon ",
                                "create " + key + "\\shell\\open\\command",
                                "set " + key + "\\shell\\open\\command "}));
  using Values = std::map<std::pair<std::string, std::string>, std::string>;
  EXPECT_EQ(fakes.registry.user_values(),
            (Values{{{key, ""}, "URL:com.harrowin.corvane protocol"},
                    {{key, "URL Protocol"}, ""},
                    {{key + "\\DefaultIcon", ""}, "/opt/Pelicorn/corvane,0"},
                    {{key + "\\shell\\open\\command", ""}, "\"/opt/Pelicorn/corvane\" \"%1\""}}));
}

TEST_F(SetUp, AFailedRegistrationOrAnEndedLoopIsOneLineOnStandardErrorAndStartUpGoesOn) {
  fakes.registry.failures.set("set_user_string", "拒绝访问。");
  fakes.loop.stop();
  CaptureStderr();
  const auto set_up = setup_hook(*app);
  EXPECT_EQ(GetCapturedStderr(),
            "[auth] 注册 com.harrowin.app 失败，登录回跳可能收不到: 拒绝访问。\n"
            "主界面 WebView2 恢复监听调度失败：the event loop has ended\n");
  EXPECT_TRUE(set_up.has_value());
  // The first failing call ended the registration.
  EXPECT_EQ(fakes.registry.writes(),
            std::vector<std::string>{"create Software\\Classes\\com.harrowin.app"});
  EXPECT_TRUE(fakes.windows.fake("main")->visible());
}

TEST_F(SetUp, WithoutAMainEntryStartUpFailsAndAnExistingMainWindowIsKept) {
  auto& entries = app->context->config.windows;
  entries[0].label = "other";
  EXPECT_EQ(setup_hook(*app).error().text, "缺少主窗口配置");
  EXPECT_TRUE(fakes.windows.all().empty());
  EXPECT_TRUE(thread_names.empty());

  platform::WindowConfig config;
  config.label = "main";
  config.visible = false;
  const auto existing = fakes.windows.open(config);
  fakes.windows.failures.set("create", "must not be called");
  ASSERT_TRUE(setup_hook(*app).has_value());
  EXPECT_EQ(fakes.windows.all().size(), 1u);
  EXPECT_TRUE(existing->visible());
}

TEST_F(SetUp, AMainWindowThatCannotBeBuiltOrAThreadThatCannotStartEndsStartUp) {
  fakes.windows.failures.set("create", "no display");
  EXPECT_EQ(setup_hook(*app).error().text, "no display");
  fakes.windows.failures.clear("create");
  app->start_thread = [](const std::string&, std::function<void()>) -> Result<void> {
    return corvane::fail("Resource temporarily unavailable");
  };
  EXPECT_EQ(setup_hook(*app).error().text,
            "meeting lifecycle thread: Resource temporarily unavailable");
}

TEST_F(SetUp, OpenedLinksReachSignInInOrderAndAnUnreadablePayloadIsIgnoredWhole) {
  ASSERT_TRUE(setup_hook(*app).has_value());
  struct Case {
    nlohmann::json payload;
    std::vector<std::string> signed_in;
  };
  const Case cases[] = {
      {{"x://callback?a", "x://callback?b"}, {"x://callback?a", "x://callback?b"}},
      {nlohmann::json::array({1}), {}},
      {{"x://callback?a", "not an address"}, {}},
      {"x://callback?a", {}},
      {nlohmann::json::object(), {}},
  };
  for (const auto& c : cases) {
    signed_in.clear();
    app->deep_links.announce(c.payload);
    EXPECT_EQ(signed_in, c.signed_in) << c.payload.dump();
  }
  // A second start with one link of the scheme comes the same way.
  signed_in.clear();
  on_second_instance(*app, {"/opt/Pelicorn/corvane", "com.harrowin.app://callback?code=c"}, "/");
  EXPECT_EQ(signed_in, std::vector<std::string>{"com.harrowin.app://callback?code=c"});
}

}  // namespace
}  // namespace corvane::shell
