/*
 * Takes the robot from the policy during a fall, as a state machine: Idle, then Limp until it lies
 * still or time runs out, then Posing for a set time, then Idle again. update moves the phase and
 * writes hold when it gives the robot back; drive turns the phase into targets and a gain. update
 * has to run first in a tick, as drive reads the phase it leaves.
 */
#include "gaitd/loop/motion/fall_phase.hpp"

#include <chrono>
#include <cmath>

#include "fmt/format.h"
#include "gaitd/loop/motion/homing.hpp"
#include "zorl/log.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::control {

namespace {

zorl::Duration ms(std::uint64_t count) {
  return std::chrono::milliseconds(count);
}

double as_ms(zorl::Duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

zorl_control::safety::LimpFallPredictor predictor_for(const gaitd_params::SafetyParams& s) {
  return {s.limp_fall_tilt_z, s.limp_fall_predict_z, s.limp_fall_lookahead_ms,
          s.limp_fall_debounce_ms};
}

const io::Joints& measured_or(const io::SensorFrame* last_good, const io::Joints& hold) {
  return last_good ? last_good->positions : hold;
}
}  // namespace

FallPhase::FallPhase(const gaitd_params::SafetyParams& safety)
    : settings_(safety), predictor_(predictor_for(safety)) {}

// A new predictor, so that nothing gathered before or during this fall counts towards the next
// one. reset() leaves the predictor as it is.
void FallPhase::rearm() {
  predictor_ = predictor_for(settings_);
}

void FallPhase::reset() {
  phase_ = Idle{};
  handing_back_ = false;
}

bool FallPhase::has_robot() const {
  return handing_back_ || !std::holds_alternative<Idle>(phase_);
}

// The prediction goes last: it only counts while everything else allows a limp.
bool FallPhase::may_start(const FallPhaseTick& tick) {
  // The null check on fresh must also stay ahead of the prediction, which reads through that
  // pointer.
  return tick.policy_drove_last_tick && !tick.fallen && !tick.mode_switch_in_flight &&
         !tick.powering_off && tick.controller_idle && tick.fresh != nullptr &&
         tick.imu_converged &&
         zorl_control::safety::predict_fall(predictor_, tick.fresh->imu, tick.dt);
}

FallEvent FallPhase::update(const FallPhaseTick& tick, io::Joints& hold) {
  handing_back_ = false;
  if (!settings_.limp_fall) return FallEvent::none;
  if (std::holds_alternative<Idle>(phase_)) {
    if (!may_start(tick)) return FallEvent::none;
    const auto& imu = tick.fresh->imu;
    // The rate at which gravity's z part changes as the body turns, for the log only. Gyro {0, 2,
    // 0} with gravity {0.5, 0, -0.87} gives 2 * 0.5 = 1.0.
    const double rate = imu.gyro[1] * imu.gravity[0] - imu.gyro[0] * imu.gravity[1];
    zorl::log::warn(zorl::log::daemon_target, "falling — going limp to land soft",
                    {{"gravity_z", fmt::format("{:.2f}", imu.gravity[2])},
                     {"rate", fmt::format("{:.2f}", rate)},
                     {"gain", settings_.gain_limp}});
    phase_ = Limp{tick.now, {}};
    return FallEvent::started;
  }
  // Tested before the phases, so a disable or power-off ends the limp in the same tick. Hold takes
  // the last measured pose, so the joints are not pulled back to one from before the fall.
  if (!tick.policy_enabled || !tick.ready || tick.mode_switch_in_flight || tick.powering_off) {
    zorl::log::warn(zorl::log::daemon_target,
                    "limp-fall abandoned — something else took the robot");
    rearm();
    if (tick.last_good) hold = tick.last_good->positions;
    phase_ = Idle{};
    return FallEvent::abandoned;
  }
  if (auto* limp = std::get_if<Limp>(&phase_)) {
    // A tick without a fresh frame counts as moving. One such tick sets the still time back to
    // zero, so only an unbroken run counts as landed.
    const bool still = tick.fresh != nullptr &&
                       std::hypot(tick.fresh->imu.gyro[0], tick.fresh->imu.gyro[1],
                                  tick.fresh->imu.gyro[2]) < settings_.limp_fall_still_rate;
    limp->still = still ? limp->still + tick.dt : zorl::Duration::zero();
    const zorl::Duration limp_for = tick.now - limp->since;
    // Ends the limp even if the robot never lies still or no frames arrive.
    const bool timed_out = limp_for >= ms(settings_.limp_fall_max_ms);
    if (limp->still < ms(settings_.limp_fall_still_ms) && !timed_out) return FallEvent::none;
    zorl::log::warn(zorl::log::daemon_target, "landed — posing back to standing",
                    {{"limp_ms", as_ms(limp_for)},
                     {"timed_out", timed_out},
                     {"pose_ms", settings_.limp_fall_pose_ms}});
    phase_ = Posing{tick.now, measured_or(tick.last_good, hold)};
    return FallEvent::landed;
  }
  const auto& posing = std::get<Posing>(phase_);
  if (tick.now - posing.since < ms(settings_.limp_fall_pose_ms)) return FallEvent::none;
  zorl::log::warn(zorl::log::daemon_target, "posed — handing back to the standing policy");
  rearm();
  hold = zorl_control::deployment::home_pose();
  phase_ = Idle{};
  // Home stands for this tick too; the policy drives from the next.
  handing_back_ = true;
  return FallEvent::posed;
}

std::optional<Drive> FallPhase::drive(zorl::Instant now, const io::SensorFrame* last_good,
                                      const io::Joints& hold) const {
  // Asked first because phase_ is already Idle in this tick; otherwise nothing would drive it.
  if (handing_back_) {
    return Drive{zorl_control::deployment::home_pose(), settings_.limp_fall_pose_gain, "limp_pose",
                 false};
  }
  if (std::holds_alternative<Limp>(phase_)) {
    // The targets follow the measured pose, so the joints are not pulled towards a fixed one.
    return Drive{measured_or(last_good, hold), settings_.gain_limp, "limp_fall", false};
  }
  if (const auto* posing = std::get_if<Posing>(&phase_)) {
    // The ramp is nullopt once its time is up, and the home pose stands in.
    auto ramp =
        homing::ramp_home(posing->landed, posing->since, now, ms(settings_.limp_fall_pose_ms));
    return Drive{ramp.value_or(zorl_control::deployment::home_pose()),
                 settings_.limp_fall_pose_gain, "limp_pose", false};
  }
  return std::nullopt;
}

}  // namespace gaitd::control
