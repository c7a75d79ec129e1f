// The X server of computer control's desktop goes away under it: the input
// watch reports the loss (which stops control), the layer answers nothing
// from then on, and the process carries on instead of being ended by Xlib,
// also where the window reads are the first to meet the loss.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "corvane/computer/windows.hpp"
#include "corvane/platform/linux/x11_computer_desktop.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace corvane::platform::linux_desktop {
namespace {

TEST(DisplayLoss, ALostServerEndsTheWatchAndTheLayerAnswersNothingWhileTheProcessCarriesOn) {
  auto started = testing::VirtualDisplay::start();
  if (!started) GTEST_SKIP() << "no X server: " << started.error().text;
  std::optional<testing::VirtualDisplay> server(std::move(*started));
  X11ComputerDesktop desktop;
  std::promise<void> lost;
  auto watch =
      desktop.watch_input({.event = [](const InputEvent&) {}, .lost = [&] { lost.set_value(); }});
  ASSERT_TRUE(watch) << watch.error().text;
  ASSERT_EQ(desktop.input_desktop_name(), "Default");
  ASSERT_TRUE(desktop.virtual_screen().has_value());

  server.reset();
  // A guard against a hang, not a measurement.
  ASSERT_EQ(lost.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(desktop.foreground_window(), 0u);
  EXPECT_EQ(desktop.input_desktop_name(), std::nullopt);
  EXPECT_FALSE(computer::native::input_desktop_is_default(desktop));
  EXPECT_EQ(desktop.cursor_position(), std::nullopt);
  EXPECT_EQ(desktop.window_facts(1), std::nullopt);
  watch->reset();
}

TEST(DisplayLoss, AServerLostUnderTheWindowReadsLeavesTheLayerAnsweringNothing) {
  auto started = testing::VirtualDisplay::start();
  if (!started) GTEST_SKIP() << "no X server: " << started.error().text;
  std::optional<testing::VirtualDisplay> server(std::move(*started));
  std::optional<X11ComputerDesktop> desktop(std::in_place);
  ASSERT_TRUE(desktop->top_level_windows().has_value());

  server.reset();
  // The window reads are the first to meet the loss.
  EXPECT_TRUE(desktop->top_level_windows().value_or(std::vector<NativeWindow>{1}).empty());
  EXPECT_EQ(desktop->window_facts(1), std::nullopt);
  // Ends without touching the lost connection.
  desktop.reset();
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
