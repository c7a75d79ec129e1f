#pragma once
// Heading hold: the operator's yaw rate moves a yaw target, and the policy is
// steered back onto it, so the robot walks straight between requests.
//
// A pure function over caller-owned state (control thread).
#include <array>
#include <optional>

#include "zorl/clock.hpp"
#include "zorl_control/policy/policy_controller.hpp"

namespace gaitd::control {

// Starts empty; emptied by a bad orientation, a gap or a non-finite request,
// after which the next good tick anchors the target at the present yaw.
struct HeadingHold {
  bool target_set = false;
  double target_yaw = 0.0;  // rad
  std::optional<zorl::Instant> last;
};

namespace heading {

inline constexpr double MAX_TARGET_RATE = 0.3;  // rad/s the target may turn
inline constexpr double MAX_FORWARD = 0.6;      // m/s sent forward
inline constexpr double MAX_TURN = 0.5;         // rad/s sent to correct the yaw
inline constexpr zorl::Duration MAX_GAP = std::chrono::milliseconds(150);

// The command to send: the twist steers onto the target, body zeroed, head
// as given. `quat` is the sample's orientation (w, x, y, z).
zorl_control::policy::PolicyCommand hold(const zorl_control::policy::PolicyCommand& in,
                                         HeadingHold& state, const std::array<double, 4>& quat,
                                         zorl::Instant now);

}  // namespace heading
}  // namespace gaitd::control
