/*
 * Checks the ramp from a given pose to Home as a pure function of its start time, the current time
 * and the duration, and then the equality and debug text of the homing states. The ramp returns
 * targets while it runs and nothing once its time is up, which is how a caller learns that it has
 * ended.
 */
#include "gaitd/loop/motion/homing.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;
using zorl_control::io::Joints;

TEST(RampHome, StraightLineToTheDeploymentHome) {
  const zorl::Instant since = zorl::Instant{} + 10s;
  const Joints home = zorl_control::deployment::home_pose();
  Joints from = home;
  // One radian on every joint makes the expected offset equal to the share of the ramp still to
  // go: 1.5 s into 2 s leaves 0.25.
  for (double& j : from) j += 1.0;
  struct Case {
    zorl::Instant now;
    zorl::Duration duration;
    std::optional<double> offset;  // from Home, every joint; none: the ramp is over
  };
  const std::vector<Case> cases = {
      {since, HOME_RAMP, 1.0},
      {since - 5s, HOME_RAMP, 1.0},  // a start in the future counts as now
      {since + 1s, HOME_RAMP, 0.5},  // halfway
      {since + 1500ms, HOME_RAMP, 0.25},
      {since + 2s - 1ns, HOME_RAMP, 0.0},
      {since + 2s, HOME_RAMP, std::nullopt},
      {since + 500ms, 1s, 0.5},
      {since, zorl::Duration::zero(), std::nullopt},
  };
  // One nanosecond before the end the ramp still gives targets, within 1e-6 of Home; at exactly 2
  // s it gives none. A zero duration is over at once.
  for (const Case& c : cases) {
    SCOPED_TRACE((c.now - since).count());
    const auto targets = homing::ramp_home(from, since, c.now, c.duration);
    ASSERT_EQ(targets.has_value(), c.offset.has_value());
    if (!targets) continue;
    for (std::size_t j = 0; j < targets->size(); ++j) {
      EXPECT_NEAR((*targets)[j], home[j] + *c.offset, 1e-6);
    }
  }
  // The fixed form must agree with the general one halfway and be over at the same instant.
  EXPECT_EQ(homing::ramp_home_2s(from, since, since + 1s),
            homing::ramp_home(from, since, since + 1s, 2s));
  EXPECT_FALSE(homing::ramp_home_2s(from, since, since + 2s));
}

TEST(HomingState, EqualityAndDebugText) {
  Joints from{};
  from[0] = 0.5;
  const zorl::Instant since = zorl::Instant{} + 3s;
  EXPECT_EQ(HomingState(Homing{from, since}), HomingState(Homing{from, since}));
  // Equality is exact: one nanosecond, or one joint, is enough to make two ramps differ.
  EXPECT_NE(HomingState(Homing{from, since}), HomingState(Homing{from, since + 1ns}));
  Joints other = from;
  other[14] = 0.1;
  EXPECT_NE(HomingState(Homing{from, since}), HomingState(Homing{other, since}));
  EXPECT_NE(HomingState(Limp{}), HomingState(Ready{}));
  EXPECT_EQ(debug_text(Limp{}), "Limp");
  EXPECT_EQ(debug_text(Ready{}), "Ready");
  const std::string homing = debug_text(Homing{from, since});
  EXPECT_TRUE(homing.starts_with("Homing { from: [0.5, 0, ")) << homing;
  // The start is printed as nanoseconds since the clock's epoch, so 3 s gives 3000000000.
  EXPECT_TRUE(homing.ends_with("], since: 3000000000 }")) << homing;
}

}  // namespace
}  // namespace gaitd::control
