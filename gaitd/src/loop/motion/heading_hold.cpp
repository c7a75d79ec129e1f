/*
 * Integrates the commanded turn rate into a target yaw and replaces the turn command with the
 * remaining yaw error. The state carries the target and the last time between calls. A bad
 * quaternion, a long gap or a non-finite command clears it and zeroes the twist; the next good
 * call only captures the yaw, again with zero twist.
 */
#include "gaitd/loop/motion/heading_hold.hpp"

#include <algorithm>
#include <cmath>

namespace gaitd::control::heading {

namespace {

using zorl_control::policy::COMMAND_BODY;
using zorl_control::policy::COMMAND_TWIST;

double wrap(double angle) {
  // Into -pi to pi: 3.5 becomes about -2.78.
  return std::atan2(std::sin(angle), std::cos(angle));
}

void zero_twist(zorl_control::policy::PolicyCommand& command) {
  for (std::size_t i = 0; i < 3; ++i) command[COMMAND_TWIST + i] = 0.0;
}

}  // namespace

zorl_control::policy::PolicyCommand hold(const zorl_control::policy::PolicyCommand& in,
                                         HeadingHold& state, const std::array<double, 4>& quat,
                                         zorl::Instant now) {
  auto out = in;
  const auto [w, x, y, z] = quat;
  const double norm = w * w + x * x + y * y + z * z;
  // This is the squared length, so 0.8 to 1.2 allows lengths of about 0.89 to 1.10.
  if (!std::isfinite(norm) || norm < 0.8 || norm > 1.2) {
    state = {};
    zero_twist(out);
    return out;
  }
  const double yaw = std::atan2(2.0 * (w * z + x * y), 1.0 - 2.0 * (y * y + z * z));
  if (!state.last) {
    state.target_yaw = yaw;
    state.target_set = true;
    state.last = now;
    zero_twist(out);
    return out;
  }
  const double forward = in[COMMAND_TWIST];
  const double turn = in[COMMAND_TWIST + 2];
  const zorl::Duration gap = now - *state.last;
  if (gap > MAX_GAP || !std::isfinite(forward) || !std::isfinite(turn)) {
    state = {};
    zero_twist(out);
    return out;
  }
  const double dt = std::chrono::duration<double>(gap).count();
  state.last = now;
  const double base = state.target_set ? state.target_yaw : yaw;
  state.target_yaw = wrap(base + dt * std::clamp(turn, -MAX_TARGET_RATE, MAX_TARGET_RATE));
  state.target_set = true;
  out[COMMAND_TWIST] = std::clamp(forward, -MAX_FORWARD, MAX_FORWARD);
  out[COMMAND_TWIST + 1] = 0.0;
  // Wrapping takes the short way round: target 3.1 and yaw -3.1 give -0.08, not 6.2, before the
  // clamp.
  out[COMMAND_TWIST + 2] = std::clamp(wrap(state.target_yaw - yaw), -MAX_TURN, MAX_TURN);
  for (std::size_t i = 0; i < 3; ++i) out[COMMAND_BODY + i] = 0.0;
  return out;
}

}  // namespace gaitd::control::heading
