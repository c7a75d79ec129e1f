/*
 * Checks once per enabling of the policy whether the robot is ready to hold, and gives the refusal
 * until the check passes. Readiness is fed on every tick, even when no answer is wanted, so it is
 * up to date when the policy is enabled.
 */
#include "gaitd/loop/motion/start_check.hpp"

#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::control {

// Without a body status only the driving bit can be set. Torque that is unknown counts as not
// confirmed.
std::uint32_t readiness_bits(bool driving_allowed,
                             const std::optional<zorl_control::io::BodyStatus>& status,
                             bool body_imu_converged) {
  std::uint32_t bits = driving_allowed ? READY_DRIVING_ALLOWED : 0;
  if (!status) return bits;
  if (status->all_fresh && !status->joint_stale) bits |= READY_JOINTS_FRESH;
  if (status->imu_mount_verified && status->imu_converged && body_imu_converged) bits |= READY_IMU;
  if (status->torque == std::optional(true) && !status->joint_stale) bits |= READY_TORQUE_MASK;
  return bits;
}

std::optional<std::string> StartCheck::run(const StartCheckTick& tick) {
  homing::check_hold_ready(readiness_, streak_, tick.now, tick.fresh_sample,
                           zorl_control::deployment::home_pose(), tick.bits);
  // Every enable or disable raises the generation: a new episode.
  if (generation_ != tick.generation) done_ = false;
  generation_ = tick.generation;
  // A manual recovery counts as checked, so its episode gets no refusal from here.
  if (tick.manual_recovery) {
    done_ = true;
    return std::nullopt;
  }
  if (!tick.policy_enabled) {
    done_ = false;
    return std::nullopt;
  }
  if (done_) return std::nullopt;
  auto refusal = homing::hold_refusal(readiness_, tick.now);
  if (!refusal) done_ = true;
  return refusal;
}

}  // namespace gaitd::control
