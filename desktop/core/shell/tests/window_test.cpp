#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvane/fabrisk/runtime.hpp"
#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/shell/window_events.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::shell {
namespace {

using platform::Monitor;
using platform::fake::FakeWebView;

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
