/*
 * Drives the body to its home pose over a Dynamixel bus and returns 0, or 1 at the first step that
 * fails. The order matters: torque is enabled and the gain set before the interpolation starts, so
 * the move runs with the configured gain.
 */
#include "gaitd/tools/home_action.hpp"

#include "zorl/log.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd {

int home_command(const gaitd_params::Params& params, zorl::Duration duration,
                 const bring_up::PortSeams& seams) {
  // Turned away before any bring-up is attempted on the bus.
  if (params.bus.protocol == gaitd_params::BusProtocol::feetech) return 1;
  auto body = bring_up::attempt(params.bus, 0, nullptr, seams);
  // Null covers both a failed bring-up and a body that is not Dynamixel; either way the result is
  // 1.
  auto* dxl = body ? body->dynamixel() : nullptr;
  if (dxl == nullptr) return 1;
  if (auto on = dxl->set_torque(true); !on) {
    zorl::log::error(zorl::log::daemon_target, "cannot enable torque",
                     {{"error", on.error().text()}});
    return 1;
  }
  // From here on the torque is already enabled, and no later step in this function turns it off,
  // not even on failure.
  const std::uint16_t gain = params.policy.gain;
  if (auto set = dxl->set_position_gain(gain); !set) {
    zorl::log::error(zorl::log::daemon_target, "cannot set the position gain",
                     {{"error", set.error().text()}, {"gain", gain}});
    return 1;
  }
  if (auto moved = dxl->interpolate_to(zorl_control::deployment::home_pose(), duration, HOME_STEP);
      !moved) {
    zorl::log::error(zorl::log::daemon_target, "interpolation to the home pose failed",
                     {{"error", moved.error().text()}});
    return 1;
  }
  zorl::log::warn(zorl::log::daemon_target, "at home pose, torque enabled",
                  {{"duration", std::chrono::duration<double>(duration).count()}});
  return 0;
}

}  // namespace gaitd
