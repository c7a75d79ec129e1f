/*
 * Moves the robot between limp, home and policy control by changing the motion driver and the hold
 * pose that come in with each tick. The steps here set a state and return at once: a ramp, a
 * seated rise or a hold is carried out by the driver on its own ticks. Ending a manual recovery
 * also withdraws the wish to run the policy, both in the shared intents and in the tick's view.
 */
#include "gaitd/loop/motion/lifecycle.hpp"

#include <chrono>

#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::control {

namespace {
constexpr double BATTERY_EMPTY_V = 6.6;
// The sit-down's length without a controller to tell it.
constexpr zorl::Duration DEFAULT_SIT_TIME = std::chrono::seconds(4);
}  // namespace

// A voltage of zero or below counts as no reading, so a missing measurement cannot report an empty
// battery. The limit itself is included: 6.6 V is empty, 6.7 V is not.
bool battery_empty(double smoothed_v, bool shutdown_on_empty) {
  return shutdown_on_empty && smoothed_v > 0.0 && smoothed_v <= BATTERY_EMPTY_V;
}

Lifecycle::Lifecycle(Intents& intents, const gaitd_params::Params& params,
                     std::function<void()> power_off_action, PlayClip play_clip)
    : intents_(intents),
      native_bus_(params.bus.protocol == gaitd_params::BusProtocol::feetech),
      shutdown_on_empty_(params.safety.battery_empty_shutdown),
      power_off_action_(std::move(power_off_action)),
      play_clip_(std::move(play_clip)) {}

// After the torque switch, when one was needed, succeeded.
void Lifecycle::init_with_torque(LifecycleTick& tick) {
  auto& policy = tick.policy;
  const auto ramp_s = std::chrono::duration<double>(HOME_RAMP).count();
  // A ready robot ramps again from its measured pose. Without a sample there is no pose to start
  // from, so the call falls through to the check below and changes nothing.
  if (tick.sample != nullptr && policy.ready()) {
    zorl::log::warn(zorl::log::daemon_target, "robot.init: re-homing from the current pose",
                    {{"HOME_RAMP", ramp_s}});
    policy.set_mode(Homing{tick.sample->positions, tick.now});
    return;
  }
  if (tick.sample == nullptr || policy.mode() != MotionMode::limp) {
    zorl::log::info(zorl::log::daemon_target, "robot.init: nothing to bring up",
                    {{"state", debug_text(policy.homing_state())}});
    return;
  }
  // The seated flag is used up here, so one seated boot leads to one rise. Without a sitstand
  // model the flag stays set and the normal ramp runs.
  if (!native_bus_ && tick.seated && policy.sitstand_loaded()) {
    tick.seated = false;
    zorl::log::warn(zorl::log::daemon_target,
                    "robot.init: seated boot — rising via the sitstand policy");
    policy.rise_seated();
    return;
  }
  zorl::log::warn(zorl::log::daemon_target, "robot.init: torque on, ramping to home",
                  {{"HOME_RAMP", ramp_s}});
  policy.set_mode(Homing{tick.sample->positions, tick.now});
}

void Lifecycle::home(LifecycleTick& tick) {
  if (!native_bus_ || !tick.policy.ready() || powering_off_) return;
  tick.policy.stop_controller();
  tick.hold = zorl_control::deployment::home_pose();
}

void Lifecycle::go_limp(LifecycleTick& tick) {
  tick.policy.set_mode(Limp{});
  tick.policy.forget_drove();
}

// Recovery goes on only while the policy is enabled and ready, the stand test runs and no
// power-off has begun; the first of these to fail ends it.
void Lifecycle::end_manual_recovery(LifecycleTick& tick, IntentsView& view) {
  if (!manual_recovery_) return;
  const auto& controller = tick.policy.controller();
  const bool running = controller && controller->stand_test_running();
  if (view.policy_enabled && tick.policy.ready() && running && !powering_off_) return;
  intents_.set_policy_enabled(false);
  view.policy_enabled = false;
  manual_recovery_ = false;
  tick.policy.stop_controller();
  tick.hold = zorl_control::deployment::home_pose();
  zorl::log::warn(zorl::log::daemon_target, "manual recovery ended; returning HOME",
                  {{"finished", !running}});
}

bool Lifecycle::sit_down_first(const LifecycleTick& tick, const IntentsView& view,
                               bool fallen) const {
  return view.policy_enabled && tick.policy.ready() && !fallen && tick.policy.sitstand_loaded();
}

// Twice the tuned sit duration: a tuning of 1.5 s gives 3 s.
zorl::Duration Lifecycle::sit_time(const LifecycleTick& tick) const {
  const auto& controller = tick.policy.controller();
  if (!controller) return DEFAULT_SIT_TIME;
  return std::chrono::duration_cast<zorl::Duration>(
      std::chrono::duration<double>(2.0 * controller->tuning().sit_duration_s));
}

void Lifecycle::play(std::string_view tag, ClipUse use) const {
  if (play_clip_) play_clip_(tag, use);
}

}  // namespace gaitd::control
