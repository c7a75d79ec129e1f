#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvane/fabrisk/runtime.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/shell/window_events.hpp"
#include "corvane/shell/window_placement.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::shell {
namespace {

using platform::Monitor;
using platform::fake::FakeWebView;

TEST(Placement, FollowsTheSharesBoundsAndCapsOfTheMonitorInLogicalPixels) {
  struct Case {
    Monitor monitor;
    Placement expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080, 1.0}, {240, 86.4, 1440, 907.2}},
      {{0, 0, 3840, 2160, 2.0}, {240, 86.4, 1440, 907.2}},
      {{0, 0, 2560, 1440, 1.5}, {(2560 / 1.5 - 1440) / 2, 76.8, 1440, 806.4}},
      {{0, 0, 1366, 768, 1.0}, {95.62, 61.44, 1174.76, 645.12}},
      {{0, 0, 1280, 720, 1.0}, {89.6, 57.6, 1100.8, 604.8}},
      // The width is raised to 720; the height stops at 90 % of 600, below the 560 minimum.
      {{0, 0, 800, 600, 1.0}, {40, 30, 720, 540}},
      // Both minimums collapse to 94 % and 90 % of the monitor.
      {{0, 0, 640, 480, 1.0}, {19.2, 24, 601.6, 432}},
      // A second monitor: its origin is converted with its own scale.
      {{1920, 0, 1920, 1080, 1.25}, {1643.52, 69.12, 1320.96, 725.76}},
      // A tiny monitor never gets a bound below one logical pixel.
      {{0, 0, 1, 1, 1.0}, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const auto placement = placement_on(c.monitor);
    ASSERT_TRUE(placement.has_value());
    const auto label = std::to_string(c.monitor.width) + "x" + std::to_string(c.monitor.height);
    EXPECT_NEAR(placement->width, c.expected.width, 1e-9) << label;
    EXPECT_NEAR(placement->height, c.expected.height, 1e-9) << label;
    EXPECT_NEAR(placement->x, c.expected.x, 1e-9) << label;
    EXPECT_NEAR(placement->y, c.expected.y, 1e-9) << label;
  }
  for (const double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_FALSE(placement_on({0, 0, 1920, 1080, scale}).has_value()) << scale;
}

struct Fit : ::testing::Test {
  std::shared_ptr<FakeWebView> window() {
    platform::WindowConfig config;
    config.label = "main";
    config.visible = false;
    return windows.open(config);
  }
  platform::fake::FakeWindows windows;
};

TEST_F(Fit, UsesTheWindowsMonitorThenThePrimaryOneAndWithoutEitherOnlyShowsAndFocuses) {
  auto main = window();
  main->set_monitor(Monitor{1920, 0, 1920, 1080, 1.25});
  fit_window_to_monitor(*main, windows);
  EXPECT_EQ(main->operations(),
            (std::vector<std::string>{"set_inner_size 1320.96x725.76", "set_position 1643.52,69.12",
                                      "show", "focus"}));
  EXPECT_TRUE(main->visible());

  windows.forget("main");
  main = window();
  main->set_monitor(std::nullopt);
  windows.set_primary_monitor(Monitor{0, 0, 800, 600, 1});
  fit_window_to_monitor(*main, windows);
  EXPECT_EQ(main->operations(), (std::vector<std::string>{"set_inner_size 720x540",
                                                          "set_position 40,30", "show", "focus"}));

  for (const auto primary :
       {std::optional<Monitor>{}, std::optional<Monitor>{Monitor{0, 0, 1920, 1080, 0}}}) {
    windows.forget("main");
    main = window();
    main->set_monitor(std::nullopt);
    windows.set_primary_monitor(primary);
    fit_window_to_monitor(*main, windows);
    EXPECT_EQ(main->operations(), (std::vector<std::string>{"show", "focus"}));
    EXPECT_EQ(main->geometry().width, 800);  // the size it was built with
  }
}

TEST_F(Fit, AFailingStepDoesNotStopTheNext) {
  auto main = window();
  main->failures.set("set_inner_size", "refused");
  main->failures.set("show", "refused");
  fit_window_to_monitor(*main, windows);
  EXPECT_EQ(main->operations(), (std::vector<std::string>{"set_position 240,86.4", "focus"}));
}

// The program's handler on the fakes; blocking tasks are counted and run at once.
struct Quit : ::testing::Test {
  Quit() {
    app->desktop = &desktop;
    app->windows = &fakes.windows;
    app->spawn_blocking = [this](std::function<void()> work) {
      ++blocking_tasks;
      work();
    };
    platform::WindowConfig config;
    config.label = "main";
    main = fakes.windows.open(config);
    attach_window_events(*app, main);
  }
  bool request_close(const std::shared_ptr<FakeWebView>& window) {
    return window->handlers().close_requested();
  }

  testing::TempDir root;
  platform::fake::FakeDesktop fakes{root.path()};
  platform::Desktop desktop = fakes.desktop();
  std::unique_ptr<Application> app = assemble();
  std::shared_ptr<FakeWebView> main;
  int blocking_tasks = 0;
};

TEST_F(Quit, TwoRequestsOpenOneDialogCancelKeepsTheWindowAndTheNextRequestAsksAgain) {
  EXPECT_FALSE(request_close(main));
  EXPECT_FALSE(request_close(main));
  ASSERT_EQ(fakes.dialogs.messages().size(), 1u);
  const auto dialog = fakes.dialogs.messages()[0];
  EXPECT_EQ(dialog.text, "是否确认退出 Pelicorn？");
  EXPECT_EQ(dialog.title, "退出 Pelicorn");
  EXPECT_EQ(dialog.buttons, (std::vector<std::string>{"退出", "取消"}));
  EXPECT_EQ(dialog.owner_label, "main");
  EXPECT_EQ(dialog.kind, platform::MessageDialog::Kind::info);

  ASSERT_TRUE(fakes.dialogs.answer_open_message(1));  // 取消
  EXPECT_FALSE(main->destroyed());
  EXPECT_FALSE(request_close(main));
  EXPECT_EQ(fakes.dialogs.messages().size(), 2u);
  ASSERT_TRUE(fakes.dialogs.answer_open_message(std::nullopt));  // closed without a button
  EXPECT_FALSE(main->destroyed());
  EXPECT_EQ(blocking_tasks, 0);
}

TEST_F(Quit, ConfirmingDestroysTheWindowAndStartsTheWorkbenchStopOnce) {
  const auto runtime = app->states.find<fabrisk::Runtime>();
  runtime->session->with([](fabrisk::Session& bound) { bound.account = "uuid:someone"; });
  EXPECT_FALSE(request_close(main));
  ASSERT_TRUE(fakes.dialogs.answer_open_message(0));  // 退出
  EXPECT_TRUE(main->destroyed());
  EXPECT_EQ(fakes.dialogs.messages().size(), 1u);
  EXPECT_EQ(blocking_tasks, 1);
  // The stop claimed the session for nobody.
  const auto bound = runtime->session->with([](fabrisk::Session& now) { return now; });
  EXPECT_EQ(bound->account, std::nullopt);
  EXPECT_EQ(bound->generation, 1u);
}

TEST_F(Quit, OtherWindowsCloseAtOnceWithoutDialogOrStop) {
  for (const char* label : {"browser", "auth"}) {
    platform::WindowConfig config;
    config.label = label;
    auto window = fakes.windows.open(config);
    attach_window_events(*app, window);
    EXPECT_TRUE(request_close(window)) << label;
    ASSERT_TRUE(window->destroy().has_value());
  }
  EXPECT_TRUE(fakes.dialogs.messages().empty());
  EXPECT_EQ(blocking_tasks, 0);
}

TEST_F(Quit, ADialogThatCannotBeShownOrAWindowThatWillNotGoLeavesTheNextCloseAsking) {
  fakes.dialogs.failures.set("message", "no dialog service");
  EXPECT_FALSE(request_close(main));
  fakes.dialogs.failures.clear("message");
  EXPECT_FALSE(request_close(main));
  ASSERT_EQ(fakes.dialogs.messages().size(), 1u);

  main->failures.set("destroy", "busy");
  ASSERT_TRUE(fakes.dialogs.answer_open_message(0));
  EXPECT_FALSE(main->destroyed());
  EXPECT_FALSE(request_close(main));
  EXPECT_EQ(fakes.dialogs.messages().size(), 2u);
}

}  // namespace
}  // namespace corvane::shell
