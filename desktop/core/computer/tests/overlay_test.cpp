#include "corvane/computer/overlay.hpp"

#include <gtest/gtest.h>

#include "overlay_fixture.hpp"

namespace corvane::computer {
namespace {

using Overlay = OverlayFixture;
using Button = platform::fake::FakeOverlayWindow::Button;

TEST_F(Overlay, SetUpMakesAHiddenWindowWithItsButtonAndTickThenWatchesInputThenIsReady) {
  set_up();
  auto& window = overlay();
  EXPECT_EQ(window.rect(), (platform::ScreenRect{20, 20, 480, 104}));
  EXPECT_EQ(window.text(), "电脑控制已开启");
  EXPECT_FALSE(window.shown());
  ASSERT_EQ(window.buttons().size(), 1u);
  EXPECT_EQ(window.buttons()[0].rect, (platform::ScreenRect{16, 38, 436, 70}));
  EXPECT_EQ(window.buttons()[0].text, "停止电脑控制");
  EXPECT_EQ(window.buttons()[0].command_id, 1);
  EXPECT_EQ(window.tick_period(), std::chrono::milliseconds(100));
  EXPECT_EQ(context.overlay_window.load(), window.handle());
  EXPECT_TRUE(desktop.watching());
  EXPECT_TRUE(state.takeover_ready.load());
  EXPECT_EQ(record().last_message, std::nullopt);
}

TEST_F(Overlay, ASetUpThatFailsSaysWhyAndLeavesTheGuardUnready) {
  struct Case {
    const char* operation;
    const char* message;
    bool window_kept;
  };
  const Case cases[] = {
      {"create_overlay", "无法显示电脑控制停止按钮", false},
      {"set_handlers", "本地停止按钮或接管通知未就绪", true},
      {"add_button", "本地停止按钮或接管通知未就绪", true},
      {"start_tick", "本地停止按钮或接管通知未就绪", true},
      {"watch_input", "无法启用本地键鼠接管保护", true},
  };
  for (const auto& c : cases) {
    platform::fake::FakeComputerDesktop fresh;
    ComputerState fresh_state;
    OverlayContext fresh_context{fresh};
    (void)fresh_state.core.with([](ControlRecord& record) {
      record.enabled = true;
      record.allowed_apps = {"c:\\apps\\editor.exe"};
    });
    fresh.failures.set(c.operation, "refused");
    fresh_context.state.store(&fresh_state);
    overlay_window(fresh_context);
    EXPECT_FALSE(fresh_state.takeover_ready.load()) << c.operation;
    EXPECT_FALSE(fresh.watching()) << c.operation;
    EXPECT_EQ(fresh.overlay() != nullptr, c.window_kept) << c.operation;
    const auto status = status_json(current_status(fresh_state));
    EXPECT_EQ(status["error"], c.message) << c.operation;
    // Only a watch that cannot start switches control off; the others leave it as it was.
    const bool watch_failed = std::string(c.operation) == "watch_input";
    EXPECT_EQ(status["enabled"], !watch_failed) << c.operation;
    EXPECT_EQ(status["allowedApps"].empty(), watch_failed) << c.operation;
  }
}

TEST_F(Overlay, WhenTheWatchIsLostControlIsDisabledAndTheGuardIsDown) {
  for (const bool by_window : {false, true}) {
    SCOPED_TRACE(by_window ? "window destroyed" : "watch lost");
    platform::fake::FakeComputerDesktop fresh;
    ComputerState fresh_state;
    OverlayContext fresh_context{fresh};
    fresh_context.state.store(&fresh_state);
    overlay_window(fresh_context);
    (void)fresh_state.core.with([](ControlRecord& record) { record.enabled = true; });
    ASSERT_TRUE(fresh_state.takeover_ready.load());
    if (by_window) {
      fresh.overlay()->destroy();
    } else {
      fresh.lose_input_watch();
      // Its own thread reported the loss and cannot wait for itself: the
      // watch stays until its owner ends it.
      EXPECT_TRUE(fresh.watching());
      end_overlay_watch(fresh_context);
    }
    EXPECT_FALSE(fresh_state.takeover_ready.load());
    EXPECT_FALSE(fresh.watching());
    const auto status = status_json(current_status(fresh_state));
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(status["error"], "电脑控制已停止");
  }
}

TEST_F(Overlay, EveryTickShowsTheBannerOfTheState) {
  set_up();
  auto& window = overlay();
  struct Case {
    const char* what;
    bool enabled;
    bool task;
    bool poisoned;
    bool shown;
    const char* text;
  };
  const Case cases[] = {
      {"disabled", false, false, false, false, "电脑控制已开启 · 您可以随时停止"},
      {"disabled with a task", false, true, false, false, "小鹈正在操作电脑 · 移动鼠标或按键暂停"},
      {"enabled, idle", true, false, false, true, "电脑控制已开启 · 您可以随时停止"},
      {"enabled, working", true, true, false, true, "小鹈正在操作电脑 · 移动鼠标或按键暂停"},
      {"broken lock", true, true, true, false, "电脑控制已开启 · 您可以随时停止"},
  };
  for (const auto& c : cases) {
    (void)state.core.with([&](ControlRecord& record) {
      record.enabled = c.enabled;
      record.current_task_id = c.task ? std::optional<std::string>("task-1") : std::nullopt;
    });
    if (c.poisoned) state.core.poison();
    const auto shown_before = window.times_shown();
    window.tick();
    EXPECT_EQ(window.shown(), c.shown) << c.what;
    EXPECT_EQ(window.times_shown(), shown_before + (c.shown ? 1 : 0)) << c.what;
    EXPECT_EQ(window.text(), c.text) << c.what;
  }
}

TEST_F(Overlay, BeforeTheStateIsKnownMessagesGetTheirDefaultHandling) {
  overlay_tick(context);
  overlay_stop(context);
  overlay_ended(context);
  connect();
  EXPECT_TRUE(record().enabled);
  EXPECT_FALSE(desktop.overlay());
}

TEST_F(Overlay, TheStopButtonAndTheCloseRequestDisableControlAndTheNextTickHides) {
  set_up();
  auto& window = overlay();
  for (const bool close : {false, true}) {
    connect();
    window.tick();
    ASSERT_TRUE(window.shown());
    (void)events();
    if (close)
      window.request_close();
    else
      window.press(stop_button_command);
    const auto after = record();
    EXPECT_FALSE(after.enabled);
    EXPECT_FALSE(after.connected);
    EXPECT_TRUE(after.allowed_apps.empty());
    EXPECT_EQ(after.last_message, "电脑控制已停止");
    EXPECT_EQ(events().size(), 1u);
    // The window stays until the tick hides it.
    EXPECT_EQ(desktop.overlay(), &window);
    EXPECT_TRUE(window.shown());
    window.tick();
    EXPECT_FALSE(window.shown());
  }
}

TEST_F(Overlay, AStopWhileTheAssistantWorksEndsItsTaskAtTheNextCheck) {
  set_up();
  run_task();
  const auto control = state.control_generation.load();
  const auto connection = state.connection_generation.load();
  ASSERT_TRUE(check_task_bound(state, "task-1", control, connection));
  overlay().press(stop_button_command);
  EXPECT_FALSE(check_task_bound(state, "task-1", control, connection));
}

}  // namespace
}  // namespace corvane::computer
