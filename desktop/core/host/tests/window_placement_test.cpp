/*
 * Checks the placement arithmetic against worked monitors, then its use on a fake window that logs
 * its operations. The logs are compared whole, so the order of the steps counts as much as their
 * presence, and a step that should be left out fails the test if it appears.
 */
#include "corvane/host/window_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvane/platform/fake/fake_desktop.hpp"
#include "corvane/testing/temp_dir.hpp"

namespace corvane::host {
namespace {

using platform::Monitor;
using platform::fake::FakeWebView;

TEST(Placement, FollowsTheSharesBoundsAndCapsOfTheMonitorInLogicalPixels) {
  struct Case {
    Monitor monitor;
    Placement expected;
  };
  // First row: 0.86 × 1920 = 1651.2 is cut to 1440, leaving a margin of 480 / 2 = 240; 0.84 × 1080
  // = 907.2 stays, with 172.8 / 2 = 86.4 above it. The second row has twice the pixels at twice
  // the scale and so gives the same result.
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
    // Quotients such as 2560 / 1.5 have no exact binary form, hence the tolerance.
    EXPECT_NEAR(placement->width, c.expected.width, 1e-9) << label;
    EXPECT_NEAR(placement->height, c.expected.height, 1e-9) << label;
    EXPECT_NEAR(placement->x, c.expected.x, 1e-9) << label;
    EXPECT_NEAR(placement->y, c.expected.y, 1e-9) << label;
  }
  // Infinity and NaN both get past a plain `scale <= 0`; infinity would then shrink every length
  // to zero.
  for (const double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_FALSE(placement_on({0, 0, 1920, 1080, scale}).has_value()) << scale;
}

struct Fit : ::testing::Test {
  std::shared_ptr<FakeWebView> window() {
    platform::WindowConfig config;
    config.label = "main";
    // Starts hidden, so that a visible window later on is the work of `show`.
    config.visible = false;
    return windows.open(config);
  }
  platform::fake::FakeWindows windows;
};

TEST_F(Fit, UsesTheWindowsMonitorThenThePrimaryOneAndWithoutEitherOnlyShowsAndFocuses) {
  auto main = window();
  // The origin is 1920 / 1.25 = 1536 logical pixels, and the margin (1536 - 1320.96) / 2 = 107.52
  // brings x to 1643.52.
  main->set_monitor(Monitor{1920, 0, 1920, 1080, 1.25});
  fit_window_to_monitor(*main, windows);
  EXPECT_EQ(main->operations(),
            (std::vector<std::string>{"set_inner_size 1320.96x725.76", "set_position 1643.52,69.12",
                                      "show", "focus"}));
  EXPECT_TRUE(main->visible());

  // The old window is dropped so that "main" opens afresh with an empty log.
  windows.forget("main");
  main = window();
  main->set_monitor(std::nullopt);
  windows.set_primary_monitor(Monitor{0, 0, 800, 600, 1});
  fit_window_to_monitor(*main, windows);
  EXPECT_EQ(main->operations(), (std::vector<std::string>{"set_inner_size 720x540",
                                                          "set_position 40,30", "show", "focus"}));

  // No monitor at all, and a primary one whose scale of 0 is refused: both end without a
  // placement.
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
  // The log holds only the steps that succeeded. The position is still computed from the wanted
  // size, although setting that size failed.
  EXPECT_EQ(main->operations(), (std::vector<std::string>{"set_position 240,86.4", "focus"}));
}

// The program's handler on the fakes; blocking tasks are counted and run at once.

}  // namespace
}  // namespace corvane::host
