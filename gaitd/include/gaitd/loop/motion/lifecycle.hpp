#pragma once
// The operator's lifecycle requests as the loop carries them out: init,
// relax, home and the servo reboot (tick step 7), the end of a manual
// recovery right after them, and the shutdown with its sit-down, the empty
// battery and the power-off (step 11).
//
// Control thread only: the loop owns one `Lifecycle` and hands it, per call,
// the loop state these requests change. Nothing here fails: a body error is
// logged and the request is used up, never retried. Power-off happens once
// per run; afterwards init and shutdown requests are refused or ignored.
// Logs under "gaitd", the reboot of each servo under "zorl_control::safety".
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fmt/format.h"
#include "gaitd/loop/motion/policy_step.hpp"
#include "gaitd/loop/motion/power_off.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd_params/params.hpp"
#include "zorl/clock.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/dynamixel/dynamixel_bus.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/body/safety.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::control {

// beside_holder leaves the sound device to a ride or voice that holds it;
// take_and_wait takes it and returns once the clip ended, 1.5 s at most.
enum class ClipUse { beside_holder, take_and_wait };
// Plays a clip by its tag; empty while the loop has no sound player.
using PlayClip = std::function<void(std::string_view tag, ClipUse use)>;

// Above 0 V (a reading exists) and at most 6.6 V, while the setting asks.
bool battery_empty(double smoothed_v, bool shutdown_on_empty);

// The loop state the requests read and change, for one call.
struct LifecycleTick {
  zorl::Instant now;
  // Fresh or reused; none when the tick has no sample.
  const io::SensorFrame* sample = nullptr;
  PolicyDriver& policy;
  io::Joints& hold;
  bool& seated;
  std::optional<std::uint16_t>& gain_written;
};

class Lifecycle {
 public:
  Lifecycle(Intents& intents, const gaitd_params::Params& params,
            std::function<void()> power_off_action, PlayClip play_clip);

  // Step 7: the lifecycle request, then the reboot request. True when a
  // HOME, relax or reboot request was taken, which cancels an LB press of
  // this tick.
  template <io::RobotIo Body>
  bool take_requests(Body& body, LifecycleTick& tick);
  // Right after the second intents copy: a manual recovery ends once the
  // policy is disabled, the mode changed, the skill is over or power-off
  // began; the policy is then ended and `view` follows.
  void end_manual_recovery(LifecycleTick& tick, IntentsView& view);
  // Step 11: a shutdown request or an empty battery, and the end of the
  // sit-down.
  template <io::RobotIo Body>
  void shutdown(Body& body, LifecycleTick& tick, IntentsView& view, bool fallen, double battery_v);

  bool powering_off() const { return powering_off_; }
  bool sitting_down() const { return sit_since_.has_value(); }
  // Sitting down before power-off, or powering off: no change may start.
  bool shutting_down() const { return sitting_down() || powering_off_; }
  bool manual_recovery() const { return manual_recovery_; }
  // The rise-up's: set when an LB recovery starts.
  bool& manual_recovery_flag() { return manual_recovery_; }

 private:
  template <io::RobotIo Body>
  void init(Body& body, LifecycleTick& tick);
  template <io::RobotIo Body>
  void relax(Body& body, LifecycleTick& tick);
  template <io::RobotIo Body>
  void reboot(Body& body, LifecycleTick& tick, std::vector<std::uint8_t> ids);
  template <io::RobotIo Body>
  void power_off_now(Body& body, LifecycleTick& tick, IntentsView& view, bool with_clip);

  // The parts that do not touch the body.
  void init_with_torque(LifecycleTick& tick);
  void home(LifecycleTick& tick);
  void go_limp(LifecycleTick& tick);
  bool sit_down_first(const LifecycleTick& tick, const IntentsView& view, bool fallen) const;
  zorl::Duration sit_time(const LifecycleTick& tick) const;
  void play(std::string_view tag, ClipUse use) const;

  Intents& intents_;
  bool native_bus_;
  bool shutdown_on_empty_;
  std::function<void()> power_off_action_;
  PlayClip play_clip_;
  bool powering_off_ = false;
  std::optional<zorl::Instant> sit_since_;
  bool manual_recovery_ = false;
};

template <io::RobotIo Body>
bool Lifecycle::take_requests(Body& body, LifecycleTick& tick) {
  const auto request = static_cast<LifecycleRequest>(intents_.lifecycle.exchange(0));
  switch (request) {
    case LifecycleRequest::init:
      init(body, tick);
      break;
    case LifecycleRequest::relax:
      relax(body, tick);
      break;
    case LifecycleRequest::home:
      home(tick);
      break;
    case LifecycleRequest::none:
      break;
  }
  auto ids = intents_.take_reboot();
  if (ids) reboot(body, tick, std::move(*ids));
  return request == LifecycleRequest::relax || request == LifecycleRequest::home || ids;
}

template <io::RobotIo Body>
void Lifecycle::init(Body& body, LifecycleTick& tick) {
  if (powering_off_) {
    zorl::log::warn(zorl::log::daemon_target, "robot.init ignored: the robot is powering off");
    return;
  }
  if (native_bus_) {
    if (tick.policy.ready()) tick.hold = zorl_control::deployment::home_pose();
    tick.policy.stop_controller();
  }
  if (tick.sample != nullptr && tick.policy.mode() == MotionMode::limp) {
    auto on = zorl_control::safety::switch_torque(body, true);
    if (!on) {
      zorl::log::warn(zorl::log::daemon_target, "cannot enable torque",
                      {{"error", on.error().text()}});
      return;
    }
  }
  init_with_torque(tick);
}

template <io::RobotIo Body>
void Lifecycle::relax(Body& body, LifecycleTick& tick) {
  auto off = zorl_control::safety::switch_torque(body, false);
  if (!off) {
    zorl::log::warn(zorl::log::daemon_target, "cannot cut torque; the robot is still powered",
                    {{"error", off.error().text()}});
    return;
  }
  zorl::log::warn(zorl::log::daemon_target, "robot.relax: torque off");
  go_limp(tick);
  if (native_bus_) tick.policy.stop_controller();
}

template <io::RobotIo Body>
void Lifecycle::reboot(Body& body, LifecycleTick& tick, std::vector<std::uint8_t> ids) {
  // None named: every servo, in joint order.
  const auto& every = zorl_control::bus::DYNAMIXEL_JOINT_IDS;
  if (ids.empty()) ids.assign(every.begin(), every.end());
  const std::string listed = fmt::format("{}", fmt::join(ids, ", "));
  if (auto off = zorl_control::safety::switch_torque(body, false); !off) {
    zorl::log::warn(zorl::log::daemon_target,
                    "robot.rebootMotors: torque off failed on a servo; rebooting anyway",
                    {{"error", off.error().text()}});
  }
  bool complete = true;
  for (const std::uint8_t id : ids) {
    zorl::log::warn("zorl_control::safety", "rebooting servo", {{"id", unsigned{id}}});
    if (auto rebooted = body.reboot_servo(id); !rebooted) {
      zorl::log::warn(zorl::log::daemon_target, "robot.rebootMotors: failed part-way",
                      {{"error", rebooted.error().text()}, {"ids", listed}});
      complete = false;
      break;
    }
  }
  if (complete) {
    // The servos start again with their own gain; the next tick writes ours.
    tick.gain_written.reset();
    zorl::log::warn(zorl::log::daemon_target,
                    "robot.rebootMotors: rebooted; init or Start brings the robot up",
                    {{"ids", listed}});
  }
  go_limp(tick);
}

template <io::RobotIo Body>
void Lifecycle::shutdown(Body& body, LifecycleTick& tick, IntentsView& view, bool fallen,
                         double battery_v) {
  if (powering_off_) return;
  if (sit_since_) {
    if (tick.now - *sit_since_ < sit_time(tick)) return;
    zorl::log::warn(zorl::log::daemon_target, "sit complete: cutting torque and powering off");
    power_off_now(body, tick, view, false);
    return;
  }
  const bool asked = intents_.shutdown_request.exchange(0) != 0;
  const bool empty = battery_empty(battery_v, shutdown_on_empty_);
  if (!asked && !empty) return;
  if (sit_down_first(tick, view, fallen)) {
    zorl::log::warn(zorl::log::daemon_target, "shutdown: sitting down before power off",
                    {{"battery_empty", empty}});
    play("peck", ClipUse::beside_holder);
    sit_since_ = tick.now;
    tick.policy.controller()->set_sit_state(zorl_control::policy::SitState::sitting);
    return;
  }
  zorl::log::warn(zorl::log::daemon_target, "shutdown: cutting torque and powering off",
                  {{"battery_empty", empty}});
  power_off_now(body, tick, view, true);
}

template <io::RobotIo Body>
void Lifecycle::power_off_now(Body& body, LifecycleTick& tick, IntentsView& view, bool with_clip) {
  power_off(body);
  if (with_clip) play("peck", ClipUse::take_and_wait);
  intents_.set_policy_enabled(false);
  view.policy_enabled = false;
  tick.policy.set_mode(Limp{});
  powering_off_ = true;
  sit_since_.reset();
  if (power_off_action_) power_off_action_();
}

}  // namespace gaitd::control
