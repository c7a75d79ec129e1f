/*
 * Calls the heading hold directly with made-up times and orientations, so each result can be
 * worked out by hand. The state passed from call to call keeps the target yaw and the time of the
 * last good tick. A first call only anchors the target to the measured yaw; later calls move it by
 * the limited turn rate and answer with a correction towards it. Bad input or too long a gap
 * clears the state, and the next good call anchors anew.
 */
#include "gaitd/loop/motion/heading_hold.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;
using zorl_control::policy::COMMAND_BODY;
using zorl_control::policy::COMMAND_HEAD;
using zorl_control::policy::COMMAND_TWIST;
using zorl_control::policy::PolicyCommand;

const zorl::Instant HEADING_T0 = zorl::Instant{} + 50s;
constexpr std::array<double, 4> FACING_ZERO{1.0, 0.0, 0.0, 0.0};

// A turn about the vertical axis as a quaternion, w first, which is why the yaw is halved.
std::array<double, 4> facing(double yaw) {
  return {std::cos(yaw / 2), 0.0, 0.0, std::sin(yaw / 2)};
}

PolicyCommand request(double forward, double sideways, double turn) {
  PolicyCommand command{};
  // Head and body get values other than zero so the tests can tell a part passed through from one
  // set to zero.
  command[COMMAND_HEAD] = 0.3;
  command[COMMAND_TWIST] = forward;
  command[COMMAND_TWIST + 1] = sideways;
  command[COMMAND_TWIST + 2] = turn;
  command[COMMAND_BODY] = 0.05;
  return command;
}

double twist(const PolicyCommand& c, std::size_t i) {
  return c[COMMAND_TWIST + i];
}

TEST(HeadingHold, AnchorsThenIntegratesTheLimitedYawRate) {
  HeadingHold state;
  auto out = heading::hold(request(1.0, 0.4, 1.0), state, FACING_ZERO, HEADING_T0);
  EXPECT_EQ(twist(out, 0), 0.0) << "the anchoring tick sends no twist";
  EXPECT_TRUE(state.target_set);
  EXPECT_EQ(state.target_yaw, 0.0);

  out = heading::hold(request(1.0, 0.4, 1.0), state, FACING_ZERO, HEADING_T0 + 100ms);
  // 0.3 rad/s over 0.1 s moves the target by 0.03 rad. The robot still faces 0, so the turn sent
  // is that same error of 0.03.
  EXPECT_NEAR(state.target_yaw, 0.03, 1e-12) << "1.0 rad/s is limited to 0.3";
  EXPECT_EQ(twist(out, 0), 0.6);
  EXPECT_EQ(twist(out, 1), 0.0);
  EXPECT_NEAR(twist(out, 2), 0.03, 1e-12);
  EXPECT_EQ(out[COMMAND_BODY], 0.0);
  EXPECT_EQ(out[COMMAND_HEAD], 0.3) << "the head stays as asked";

  // Far off the target: the correction is limited to 0.5 rad/s.
  out = heading::hold(request(-2.0, 0.0, 0.0), state, facing(-1.0), HEADING_T0 + 200ms);
  EXPECT_EQ(twist(out, 0), -0.6);
  // The target is still 0.03 and the robot faces -1.0, an error of 1.03 before the limit.
  EXPECT_EQ(twist(out, 2), 0.5);
}

TEST(HeadingHold, TargetWrapsAcrossPi) {
  HeadingHold state;
  const double near_pi = std::numbers::pi - 0.01;
  heading::hold(request(0.0, 0.0, 0.3), state, facing(near_pi), HEADING_T0);
  heading::hold(request(0.0, 0.0, 0.3), state, facing(near_pi), HEADING_T0 + 100ms);
  // pi - 0.01 + 0.03 passes pi by 0.02 and comes out at the negative end. The error to the
  // measured yaw must be wrapped as well, or the robot would turn almost a full circle.
  EXPECT_NEAR(state.target_yaw, -std::numbers::pi + 0.02, 1e-9);
  const auto out = heading::hold(request(0.0, 0.0, 0.0), state, facing(near_pi), HEADING_T0 + 200ms);
  EXPECT_NEAR(twist(out, 2), 0.03, 1e-9) << "the short way round";
}

TEST(HeadingHold, GapsBadOrientationAndNonFiniteRequestsClearTheTarget) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    zorl::Duration after;
    std::array<double, 4> quat;
    PolicyCommand command;
  };
  const std::vector<Case> cases = {
      {"a 0.2 s gap", 200ms, FACING_ZERO, request(1.0, 0.0, 0.0)},
      {"orientation too short", 20ms, {0.5, 0.0, 0.0, 0.0}, request(1.0, 0.0, 0.0)},
      {"orientation not finite", 20ms, {NaN, 0.0, 0.0, 0.0}, request(1.0, 0.0, 0.0)},
      {"forward not finite", 20ms, FACING_ZERO, request(NaN, 0.0, 0.0)},
      {"turn not finite", 20ms, FACING_ZERO, request(1.0, 0.0, NaN)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadingHold state;
    heading::hold(request(1.0, 0.0, 0.0), state, FACING_ZERO, HEADING_T0);
    // The tick that finds the fault sends no twist and does not anchor, not even after a mere gap
    // with good input.
    const auto out = heading::hold(c.command, state, c.quat, HEADING_T0 + c.after);
    EXPECT_EQ(twist(out, 0), 0.0);
    EXPECT_EQ(twist(out, 2), 0.0);
    EXPECT_FALSE(state.target_set);
    EXPECT_FALSE(state.last);
    // The next good tick anchors again.
    heading::hold(request(1.0, 0.0, 0.0), state, facing(0.7), HEADING_T0 + c.after + 20ms);
    // A target left over from before would still be near 0, so 0.7 proves a fresh anchor.
    EXPECT_NEAR(state.target_yaw, 0.7, 1e-12);
  }
}

}  // namespace
}  // namespace gaitd::control
