#pragma once
// The policy's part of each control tick: the enable that ramps the robot to
// Home before the policy gets it, and each tick's choice between the policy,
// the ramp and the hold pose. The start-up that builds the controller is
// policy_plan.hpp.
//
// Control thread only: the loop owns one `PolicyDriver` and the controller
// inside it. Nothing here waits. Logs under "gaitd".
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "gaitd/loop/motion/heading_hold.hpp"
#include "gaitd/loop/motion/homing.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd_params/params.hpp"
#include "zorl/clock.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/policy/policy_controller.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd::control {

namespace io = zorl_control::io;
using zorl_control::policy::PolicyCommand;
using zorl_control::policy::PolicyController;

// A policy that stopped driving less than this ago keeps its recurrent state.
inline constexpr zorl::Duration STATE_KEPT_FOR = std::chrono::milliseconds(200);

// The command record of one tick: head 0..3, twist, body 0..2.
PolicyCommand policy_command(const std::array<double, 4>& head, const std::array<double, 3>& twist,
                             const std::array<double, 3>& body);

// nominal / v with v limited to 6.0..9.5 V while the policy compensates the
// voltage and a smoothed reading above 0 exists; otherwise 1.
double battery_factor(bool voltage_adapt, double nominal_v, double smoothed_v);

enum class MotionMode : std::uint8_t { limp, homing, ready };

// What the tick hands the policy part, after its command filters.
struct PolicyTick {
  zorl::Instant now;
  // Fresh or reused; none when the tick has no sample.
  const io::SensorFrame* sample = nullptr;
  bool sample_fresh = false;
  const IntentsView& intents;
  const PolicyCommand& command;
  bool imu_converged = false;
  double dt = 0.0;  // the period, s
  double battery_v = 0.0;
  // The fall phase or the power-off has the robot: the policy does not drive.
  bool others_drive = false;
};

// This tick's joint targets, gain and behaviour label.
struct Drive {
  io::Joints targets{};
  std::uint16_t gain = 0;
  std::string behaviour;
  bool policy_drove = false;
};

class PolicyDriver {
 public:
  PolicyDriver() = default;
  PolicyDriver(std::optional<PolicyController> controller,
               gaitd_params::ResolvedPolicyParams resolved, bool native_bus);

  // Enable: true when this tick should switch torque on (limp, the enable
  // bit set, a controller, a sample).
  bool wants_torque_on(const PolicyTick& tick) const;
  // After torque came on: a seated robot with a sitstand model rises through
  // it (clearing `seated`), any other robot ramps to Home from `pose`.
  void torque_on(const io::Joints& pose, zorl::Instant now, bool& seated);
  // Once the ramp is over: Ready, and Home is the hold pose and this tick's
  // target.
  void finish_homing(zorl::Instant now, io::Joints& hold);
  // Homing, and the ramp is over.
  bool ramp_over(zorl::Instant now) const;
  // Homing goes on at Home: Home is the hold pose and this tick's target.
  void wait_at_home(io::Joints& hold);
  // The ramp to Home starts over from `pose`.
  void start_homing(const io::Joints& pose, zorl::Instant now);
  // A policy change swaps the controller and the slots it was built from.
  void install(std::optional<PolicyController> controller,
               gaitd_params::ResolvedPolicyParams resolved);

  // Who drives: the policy, the ramp, or the hold pose. Updates the hold pose
  // when the policy stops driving.
  Drive drive(const PolicyTick& tick, io::Joints& hold);

  MotionMode mode() const;
  const HomingState& homing_state() const { return homing_; }
  // The lifecycle requests and the rise-up set the mode directly.
  void set_mode(HomingState mode) { homing_ = std::move(mode); }
  bool drove_last_tick() const { return drove_; }
  // After torque went off: the next tick is no hand-over from the policy.
  void forget_drove() { drove_ = false; }
  bool sitstand_loaded() const { return controller_ && resolved_.sitstand; }
  // A seated robot rises through the sitstand policy, without homing.
  void rise_seated();
  void stop_controller() {
    if (controller_) controller_->stop_all();
  }
  bool ready() const { return std::holds_alternative<Ready>(homing_); }
  const std::optional<PolicyController>& controller() const { return controller_; }
  std::optional<PolicyController>& controller() { return controller_; }
  const gaitd_params::ResolvedPolicyParams& resolved() const { return resolved_; }

 private:
  bool may_drive(const PolicyTick& tick) const;

  std::optional<PolicyController> controller_;
  gaitd_params::ResolvedPolicyParams resolved_;
  bool native_bus_ = false;
  HomingState homing_ = Limp{};
  HeadingHold heading_;
  bool at_home_this_tick_ = false;
  bool drove_ = false;
  std::optional<zorl::Instant> stopped_at_;
  io::Joints last_pose_{};
};

}  // namespace gaitd::control
