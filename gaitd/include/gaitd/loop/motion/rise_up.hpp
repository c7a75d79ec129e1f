#pragma once
// The gamepad's LB rise-up on the native Feetech bus: from the pose a fallen
// robot lies in, the stand-up skill "stand_test" is started, torque switched
// on first when the robot is limp, with the feedback checked before and
// after. Every refusal is one sentence for the operator, published as the
// policy start refusal and logged "LB recovery refused".
//
// Control thread only: the loop serves at most one press per tick (step 12).
// The press carries the intents state word and request counter of its
// moment; the entry is a compare-and-swap against that word, so a press that
// an enable, disable, HOME or relax overtook is refused, never half applied.
// Every path that switched torque on and then gives up switches it off
// again. Logs warnings under "gaitd".
#include <functional>
#include <optional>
#include <string>

#include "gaitd/loop/motion/fall_phase.hpp"
#include "gaitd/loop/motion/policy_step.hpp"
#include "gaitd/seam/hold_readiness.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/body/safety.hpp"

namespace gaitd::control {

// A usable sample for the rise-up: fresh and complete joint feedback and a
// ready IMU (status word and body both), finite values, gravity near 1 g.
bool rise_up_sample_ready(const io::SensorFrame* fresh, const std::optional<io::BodyStatus>& status,
                          bool body_imu_converged);

// The checks before anything changes, in their order.
struct RiseUpChecks {
  bool cancelled_this_tick = false;  // a HOME, relax or reboot request was taken
  bool shutting_down = false;        // sitting down for power-off, or powering off
  bool change_pending = false;       // a mode switch or a policy load
  bool sample_ready = false;
  MotionMode mode = MotionMode::limp;
  bool fallen = false;
  const PolicyController* controller = nullptr;
  std::uint64_t skill = 0;
  io::TorqueState torque;
};

// The first check's refusal, or none when the entry may go on.
std::optional<std::string> rise_up_refusal(const RiseUpChecks& checks);

// What the rise-up changes of the loop, for one tick.
struct RiseUpTick {
  Intents& intents;
  SharedState& shared;
  PolicyDriver& policy;
  FallPhase& fall_phase;
  bool& manual_recovery;
  RiseUpChecks checks;
  // Reads the body again and makes the result the tick's sample (the fall
  // verdict taken with it); gives the sample, or none when the read failed.
  std::function<const io::SensorFrame*()> read_again;
  // The fall verdict as it stands, after a second read too.
  std::function<bool()> fallen;
};

// Publishes and logs one refusal.
void refuse_rise_up(SharedState& shared, const std::string& reason);

namespace rise_up_detail {
// Sets the enable bit by compare-and-swap against the word of the press;
// false (and the word as it was) when the press is no longer current.
bool claim(Intents& intents, const MotionRequest& press);
}  // namespace rise_up_detail

template <io::RobotIo Body>
void serve_rise_up(Body& body, const MotionRequest& press, RiseUpTick tick) {
  using namespace rise_up_detail;
  auto& policy = tick.policy;
  const bool enabled_at_press = (press.state & POLICY_ENABLED_BIT) != 0;
  auto* controller = policy.controller() ? &*policy.controller() : nullptr;
  if (enabled_at_press && policy.ready() && controller && controller->stand_test_running()) {
    return;
  }
  tick.checks.controller = controller;
  tick.checks.skill = press.skill;
  if (auto refusal = rise_up_refusal(tick.checks)) {
    refuse_rise_up(tick.shared, *refusal);
    return;
  }
  if (!claim(tick.intents, press)) {
    refuse_rise_up(tick.shared, "LB 起身请求已取消，请重新按键");
    return;
  }
  auto give_up = [&](const std::string& reason) {
    tick.intents.set_policy_enabled(false);
    refuse_rise_up(tick.shared, reason);
  };
  auto torque_off = [&](const char* what) {
    auto off = zorl_control::safety::switch_torque(body, false);
    if (!off) zorl::log::warn(zorl::log::daemon_target, what, {{"error", off.error().text()}});
  };

  bool switched_on = false;
  if (policy.mode() == MotionMode::limp) {
    const bool torque_off_known = tick.checks.torque == std::optional(false);
    auto on = zorl_control::safety::switch_torque(body, true);
    if (!on) {
      give_up("LB 起身上力失败：" + on.error().text());
      return;
    }
    switched_on = true;
    const io::SensorFrame* again = tick.read_again();
    if (!rise_up_sample_ready(again, body.status_flags(), body.imu_converged())) {
      if (torque_off_known) {
        torque_off("LB entry rollback could not confirm torque off");
        give_up("LB 上力后反馈未就绪，已请求卸力；恢复反馈后重新按键");
      } else {
        give_up("LB 上力后反馈未就绪，已取消起身并保留原有上力；恢复反馈后重新按键");
      }
      return;
    }
    if (!tick.fallen()) {
      if (torque_off_known) torque_off("LB posture-change rollback could not confirm torque off");
      give_up("上力期间姿态已改变，取消本次起身；确认倒地后重新按 LB");
      return;
    }
  }
  if (tick.intents.request_seq.load() != press.seq) {
    if (switched_on) torque_off("cancelled LB entry could not confirm torque off");
    if (!enabled_at_press) tick.intents.set_policy_enabled(false);
    refuse_rise_up(tick.shared, "LB 起身已由 HOME / 停止 / 卸力请求取消");
    return;
  }
  if (tick.manual_recovery || tick.fallen()) controller->stop_all();
  if (auto started = controller->start_skill(press.skill); !started) {
    if (switched_on) torque_off("LB entry rollback could not confirm torque off");
    give_up(started.error());
    return;
  }
  tick.fall_phase.reset();
  policy.set_mode(Ready{});
  tick.manual_recovery = true;
  tick.intents.set_policy_enabled(true);
  zorl::log::warn(zorl::log::daemon_target, "LB recovery started from the current measured pose",
                  {{"return_home", enabled_at_press}});
}

}  // namespace gaitd::control
