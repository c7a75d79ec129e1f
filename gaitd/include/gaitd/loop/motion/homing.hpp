#pragma once
// The loop's motion mode and the straight-line ramp to the deployment Home.
//
// Pure functions of their inputs; the control thread owns the state.
#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "zorl/clock.hpp"
#include "zorl_control/body/io.hpp"

namespace gaitd::control {

inline constexpr zorl::Duration HOME_RAMP = std::chrono::seconds(2);

// Nothing drives; the hold pose is commanded.
struct Limp {
  bool operator==(const Limp&) const = default;
};
// The targets ramp from `from` to Home, starting at `since`.
struct Homing {
  zorl_control::io::Joints from{};
  zorl::Instant since{};
  bool operator==(const Homing&) const = default;
};
// At Home: the policy may drive.
struct Ready {
  bool operator==(const Ready&) const = default;
};
using HomingState = std::variant<Limp, Homing, Ready>;

// "Limp", "Ready", or "Homing { from: [..], since: <ns> }".
std::string debug_text(const HomingState& state);

namespace homing {

// This tick's targets on the line from `from` to the deployment Home over
// `duration`; none once the ramp is over (a ramp of zero length is over at
// once). A `since` in the future counts as the start.
std::optional<zorl_control::io::Joints> ramp_home(const zorl_control::io::Joints& from,
                                                  zorl::Instant since, zorl::Instant now,
                                                  zorl::Duration duration);
std::optional<zorl_control::io::Joints> ramp_home_2s(const zorl_control::io::Joints& from,
                                                     zorl::Instant since, zorl::Instant now);

}  // namespace homing
}  // namespace gaitd::control
