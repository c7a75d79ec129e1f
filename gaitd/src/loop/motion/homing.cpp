/*
 * Computes a straight-line joint ramp to the home pose and prints a homing state as text. The ramp
 * keeps no state: the caller holds the start pose and start time and asks again with the present
 * time.
 */
#include "gaitd/loop/motion/homing.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::control {

std::string debug_text(const HomingState& state) {
  if (std::holds_alternative<Limp>(state)) return "Limp";
  if (std::holds_alternative<Ready>(state)) return "Ready";
  const Homing& homing = std::get<Homing>(state);
  return fmt::format("Homing {{ from: {}, since: {} }}", homing.from,
                     homing.since.time_since_epoch().count());
}

namespace homing {

std::optional<zorl_control::io::Joints> ramp_home(const zorl_control::io::Joints& from,
                                                  zorl::Instant since, zorl::Instant now,
                                                  zorl::Duration duration) {
  // Nullopt means the ramp is over. Leaving here also keeps a zero duration out of the division.
  if (duration <= zorl::Duration::zero()) return std::nullopt;
  // A now before since counts as no time passed, so the ramp does not run backwards past its
  // start.
  const zorl::Duration elapsed = std::max(now - since, zorl::Duration::zero());
  const double t = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(duration);
  if (t >= 1.0) return std::nullopt;
  const zorl_control::io::Joints& home = zorl_control::deployment::home_pose();
  zorl_control::io::Joints targets{};
  // From 1.0 to home 0.0, 0.5 s into 2 s: t is 0.25 and the target 0.75.
  for (std::size_t j = 0; j < targets.size(); ++j) targets[j] = from[j] + t * (home[j] - from[j]);
  return targets;
}

std::optional<zorl_control::io::Joints> ramp_home_2s(const zorl_control::io::Joints& from,
                                                     zorl::Instant since, zorl::Instant now) {
  return ramp_home(from, since, now, HOME_RAMP);
}

}  // namespace homing
}  // namespace gaitd::control
