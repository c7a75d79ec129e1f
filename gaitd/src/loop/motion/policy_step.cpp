/*
 * Decides on each tick what the joints are told: the policy's output, a point on the ramp to home,
 * or the held pose. The driver is limp, homing or ready, and only a ready one may run the network.
 * The end of a ramp is noticed by a separate call that makes the driver ready and bars the policy
 * for that tick. The hold pose belongs to the caller and is rewritten here when driving stops or
 * home is reached, so it carries over between ticks.
 */
#include "gaitd/loop/motion/policy_step.hpp"

#include <algorithm>
#include <utility>

#include "zorl/log.hpp"
#include "zorl_control/deployment/deployment_home.hpp"
#include "zorl_control/policy/locomotion_modes.hpp"

namespace gaitd::control {

namespace {
constexpr double MIN_BATTERY_V = 6.0;
constexpr double MAX_BATTERY_V = 9.5;
}  // namespace

PolicyCommand policy_command(const std::array<double, 4>& head, const std::array<double, 3>& twist,
                             const std::array<double, 3>& body) {
  using zorl_control::policy::COMMAND_BODY;
  using zorl_control::policy::COMMAND_HEAD;
  using zorl_control::policy::COMMAND_TWIST;
  // Starts at zero, so any entry outside the three copied groups stays zero.
  PolicyCommand command{};
  std::copy(head.begin(), head.end(), command.begin() + COMMAND_HEAD);
  std::copy(twist.begin(), twist.end(), command.begin() + COMMAND_TWIST);
  std::copy(body.begin(), body.end(), command.begin() + COMMAND_BODY);
  return command;
}

// Scales for a sagging or full battery. With a nominal 7.4 V, a reading of 8.0 V gives 0.925,
// while 5.0 V is clamped to 6.0 V and gives about 1.23. No reading, zero or NaN gives 1.0.
double battery_factor(bool voltage_adapt, double nominal_v, double smoothed_v) {
  if (!voltage_adapt || !(smoothed_v > 0.0)) return 1.0;
  return nominal_v / std::clamp(smoothed_v, MIN_BATTERY_V, MAX_BATTERY_V);
}

PolicyDriver::PolicyDriver(std::optional<PolicyController> controller,
                           gaitd_params::ResolvedPolicyParams resolved, bool native_bus)
    : controller_(std::move(controller)), resolved_(std::move(resolved)), native_bus_(native_bus) {}

namespace {
// The roller's locomotion model steers by a yaw target.
bool heading_hold_on(const PolicyController& controller) {
  const auto* walk = controller.policies().model(zorl_control::policy::ModelKind::walk, 0);
  return walk != nullptr && walk->roller_execution.has_value();
}
}  // namespace

// Homing is tested first; what is neither homing nor ready is limp.
MotionMode PolicyDriver::mode() const {
  if (std::holds_alternative<Homing>(homing_)) return MotionMode::homing;
  return ready() ? MotionMode::ready : MotionMode::limp;
}

bool PolicyDriver::wants_torque_on(const PolicyTick& tick) const {
  return std::holds_alternative<Limp>(homing_) && tick.intents.policy_enabled && controller_ &&
         tick.sample != nullptr;
}

void PolicyDriver::torque_on(const io::Joints& pose, zorl::Instant now, bool& seated) {
  // The flag is cleared only when the rise is really taken; a seated robot without a sitstand
  // model ramps home and keeps it.
  if (seated && sitstand_loaded()) {
    seated = false;
    zorl::log::warn(zorl::log::daemon_target, "seated boot — rising via the sitstand policy");
    rise_seated();
    return;
  }
  zorl::log::warn(zorl::log::daemon_target, "enabling the policy: torque on, ramping to home",
                  {{"HOME_RAMP", std::chrono::duration<double>(HOME_RAMP).count()}});
  homing_ = Homing{pose, now};
}

// Needs a controller, which is used unchecked; the callers ask for a loaded sitstand model first.
// The driver becomes ready at once, with no ramp, because the policy itself lifts the robot.
void PolicyDriver::rise_seated() {
  controller_->set_sit_state(zorl_control::policy::SitState::rising);
  controller_->set_rise_remaining_s(controller_->tuning().rise_duration_s);
  homing_ = Ready{};
}

void PolicyDriver::finish_homing(zorl::Instant now, io::Joints& hold) {
  at_home_this_tick_ = false;
  const auto* homing = std::get_if<Homing>(&homing_);
  // The ramp yields targets while it runs and nothing once it is over, so an empty result marks
  // arrival.
  if (homing == nullptr || homing::ramp_home_2s(homing->from, homing->since, now)) return;
  zorl::log::warn(zorl::log::daemon_target, "at the home pose; the policy has the robot");
  homing_ = Ready{};
  hold = zorl_control::deployment::home_pose();
  // Keeps the policy from driving in the tick of arrival, which therefore sends the home pose. The
  // next call clears it.
  at_home_this_tick_ = true;
}

// Asks the same question as finish_homing but changes nothing, so work can be done at home before
// the driver becomes ready.
bool PolicyDriver::ramp_over(zorl::Instant now) const {
  const auto* homing = std::get_if<Homing>(&homing_);
  return homing != nullptr && !homing::ramp_home_2s(homing->from, homing->since, now);
}

// Leaves the homing state as it is: with the ramp over, drive() finds no ramp target and sends
// this hold pose, and finish_homing can still complete later.
void PolicyDriver::wait_at_home(io::Joints& hold) {
  at_home_this_tick_ = false;
  hold = zorl_control::deployment::home_pose();
}

void PolicyDriver::start_homing(const io::Joints& pose, zorl::Instant now) {
  homing_ = Homing{pose, now};
}

// Motion state is left alone, so a swap by itself neither starts a ramp nor makes the robot limp.
void PolicyDriver::install(std::optional<PolicyController> controller,
                           gaitd_params::ResolvedPolicyParams resolved) {
  controller_ = std::move(controller);
  resolved_ = std::move(resolved);
}

bool PolicyDriver::may_drive(const PolicyTick& tick) const {
  return tick.intents.policy_enabled && ready() && controller_ && tick.imu_converged &&
         tick.sample != nullptr && !at_home_this_tick_ && !tick.others_drive;
}

Drive PolicyDriver::drive(const PolicyTick& tick, io::Joints& hold) {
  // Remembered so that a tick without a sample can still hold the last measured pose.
  if (tick.sample != nullptr) last_pose_ = tick.sample->positions;
  const bool drives = may_drive(tick);
  if (drives && !drove_) {
    // After a short break the networks go on with the state they had; after a longer one, or on
    // the first start, they begin from a reset state.
    const bool recently = stopped_at_ && tick.now - *stopped_at_ < STATE_KEPT_FOR;
    if (!recently) controller_->policies().reset_states();
  }
  if (!drives && drove_) {
    stopped_at_ = tick.now;
    // Still enabled means the policy was interrupted, for example by a missing sample: the robot
    // holds where it is and the model states are kept. Disabled means it was stopped: states are
    // reset and the robot holds home.
    if (tick.intents.policy_enabled) {
      hold = last_pose_;
    } else {
      // A change may have swapped in no controller while it drove.
      if (controller_) {
        if (native_bus_) controller_->stop_all();
        controller_->policies().reset_states();
      }
      hold = zorl_control::deployment::home_pose();
    }
  }
  drove_ = drives;

  // Built after the stop handling above, so it carries a hold pose changed in this very tick.
  // Every path below that sets no targets sends it.
  Drive out{hold, resolved_.gain, "held", false};
  if (drives) {
    const double factor =
        battery_factor(resolved_.voltage_adapt, resolved_.nominal_voltage, tick.battery_v);
    // Heading hold needs a fresh orientation; on a repeated sample the command goes through
    // unchanged.
    const bool steer = tick.sample_fresh && heading_hold_on(*controller_);
    const PolicyCommand command =
        steer ? heading::hold(tick.command, heading_, tick.sample->imu.quat, tick.now)
              : tick.command;
    auto step = controller_->step(*tick.sample, command, tick.intents.pose.active, tick.dt, factor);
    // A failed step leaves the held pose and gain in place and reports that the policy did not
    // drive, yet drove_ stays set, so the next tick is not treated as a new start.
    if (step) {
      out.targets = step->targets;
      out.gain = step->gain;
      out.behaviour = std::move(step->label);
      out.policy_drove = true;
    } else {
      zorl::log::warn(zorl::log::daemon_target, "inference failed; holding",
                      {{"error", step.error().text()}});
    }
    return out;
  }
  if (const auto* homing = std::get_if<Homing>(&homing_)) {
    if (auto ramp = homing::ramp_home_2s(homing->from, homing->since, tick.now)) {
      out.targets = *ramp;
      out.behaviour = "homing";
    }
  }
  return out;
}

}  // namespace gaitd::control
