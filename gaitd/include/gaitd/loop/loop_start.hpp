/*
 * Takes a loop from a built body to its first tick, then ticks until the stop flag is set. run()
 * calls start() once; start() loads the deployment, waits for a usable first frame, plans and
 * loads the policy, and restarts the time windows near its end, so the time spent waiting and
 * loading does not count in the rate. The wait leaves its frame in `hold_` and `reads_`, which the
 * seated check and the first tick then build on. None of these steps writes a target.
 */
#pragma once
// The loop's start-up up to its first tick, and the run that ticks until the
// stop flag is set: the definitions behind ControlLoop's start() and run().
#include <fmt/format.h>

#include "gaitd/loop/control_loop.hpp"
#include "gaitd/loop/motion/policy_plan.hpp"
#include "gaitd/seam/startup_status.hpp"
#include "zorl/log.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::control {

template <io::RobotIo Body>
bool ControlLoop<Body>::wait_for_feedback() {
  using namespace std::chrono_literals;
  auto& shared = in_.shared;
  startup_status::publish(shared, 2, "waiting", "等待第一份有效关节与 IMU 反馈；未发送目标");
  std::uint64_t attempt = 0;
  // A budget of short waits for the IMU, one period each: at a 20 ms period, 24 of them take about
  // half a second. It is shared by the whole wait and not refilled after a failed read; once
  // spent, the wait falls back to one second.
  int imu_countdown = 24;
  for (;;) {
    if (shared.shutting_down.load()) return false;
    auto frame = read_at_start();
    if (!frame) {
      ++attempt;
      shared.startup_failures.store(static_cast<std::uint32_t>(attempt));
      const std::string error = frame.error().text();
      startup_status::publish(shared, 2, "waiting", error);
      shared.bus_report.emplace(json::Object{
          {"build", BUILD_ID}, {"error", error}, {"mode", "motion"}, {"phase", "waiting_for_bus"}});
      if (attempt == 1 || attempt % 30 == 0) {
        zorl::log::warn(zorl::log::daemon_target,
                        "no answer from the motor bus; waiting, not commanding anything",
                        {{"error", error}, {"attempt", attempt}});
      }
      wait_unless_stopped(shared.shutting_down, in_.clock, in_.waiter, 1s);
      continue;
    }
    // A body that offers no status flags skips both checks, so its first successful read is
    // accepted as it is.
    if (auto status = body_.status_flags()) {
      if (!status->all_fresh || status->joint_stale) {
        startup_status::publish(shared, 2, "waiting", "等待全部关节的新鲜反馈；未发送目标");
        wait_unless_stopped(shared.shutting_down, in_.clock, in_.waiter, 1s);
        continue;
      }
      if (!body_.imu_converged()) {
        if (imu_countdown > 0) {
          --imu_countdown;
          startup_status::publish(shared, 2, "waiting",
                                  "关节反馈已有效；确认 IMU 融合就绪；未发送目标");
          in_.waiter.sleep_until(in_.clock.now() + in_.period);
        } else {
          startup_status::publish(shared, 2, "waiting",
                                  "关节反馈已有效；IMU 仍未就绪，按原间隔等待；未发送目标");
          wait_unless_stopped(shared.shutting_down, in_.clock, in_.waiter, 1s);
        }
        continue;
      }
    }
    shared.startup_failures.store(0);
    startup_status::publish(shared, 2, "success", "第一份有效关节与 IMU 反馈已读取");
    if (attempt > 0) {
      const double hz = 1.0 / std::chrono::duration<double>(in_.period).count();
      zorl::log::warn(zorl::log::daemon_target,
                      "the motor bus answered; holding the pose found at startup",
                      {{"attempt", attempt}, {"hz", hz}});
    }
    // The pose to hold is the measured one. `have_pose_` opens the write step of tick() and keeps
    // that tick from taking the pose and judging the seat a second time.
    hold_ = frame->positions;
    have_pose_ = true;
    reads_.good(*frame);
    return true;
  }
}

template <io::RobotIo Body>
io::BusResult<io::SensorFrame> ControlLoop<Body>::read_at_start() {
  // A body that can ask again for replies that came in damaged does so
  // before the first tick; the ticks themselves read once.
  if constexpr (requires { body_.read_whole(); }) {
    return body_.read_whole();
  } else {
    return body_.read();
  }
}

template <io::RobotIo Body>
void ControlLoop<Body>::note_seated(const io::Joints& pose) {
  // Sets `seated_` but does not clear it; a deviation of exactly the threshold counts as standing.
  const double deviation = leg_deviation(pose, zorl_control::deployment::home_pose());
  if (deviation > SEATED_DEVIATION_RAD) {
    seated_ = true;
    zorl::log::warn(zorl::log::daemon_target,
                    "seated boot detected — will stand up via the sitstand policy",
                    {{"deviation", fmt::format("{:.3f}", deviation)}});
  }
}

template <io::RobotIo Body>
bool ControlLoop<Body>::start() {
  auto& shared = in_.shared;
  // Read once: the deployment documents and the policy plan see the same set.
  const auto installed_set = in_.read_installed_set();
  load_deployment(
      zorl_control::roller::apply_slots(in_.params.policy.resolve_with_manifest(installed_set),
                                        shared.locomotion_mode.load()),
      shared);
  // Ends before a policy is planned or loaded, so a stop during the wait is not held up by the
  // models.
  if (!wait_for_feedback()) return false;
  startup_status::publish(shared, 2, "success", "硬件初始化与第一份有效反馈完成");
  startup_status::publish(shared, 3, "starting", "加载随包模型配置与推理运行时");
  PolicyPlan plan = plan_policy(in_.params, slot_problems_, installed_set, shared);
  // Bring-up checked the calibrated limits against the built-in Home; a
  // deployed Home is known only now. Bodies without limits offer no check.
  if constexpr (requires { body_.validate_home(io::Joints{}); }) {
    // A plan that is already blocked is not checked again. A refused Home blocks the policy only:
    // start() goes on and the loop still runs.
    if (!plan.policy_blocked) {
      auto valid = body_.validate_home(zorl_control::deployment::home_pose());
      if (!valid) refuse_policy(plan, valid.error().text, shared);
    }
  }
  // After the profile, so a deployed Home is the one compared.
  note_seated(hold_);
  auto controller = load_policy(plan, in_.params.safety.limp_fall, shared);
  policy_ = PolicyDriver(std::move(controller), std::move(plan.resolved), native_bus_);
  shared.bus_report.emplace(
      json::Object{{"build", BUILD_ID}, {"mode", "motion"}, {"phase", "control"}});
  startup_status::publish(shared, 4, "starting", "等待首个 50 Hz 控制周期完成");
  first_cycle_done_.emplace(first_cycle_record(shared));
  const auto now = in_.clock.now();
  // The schedule made by the constructor dates from before the wait; kept, its first due time
  // could lie many periods in the past.
  schedule_ = TickSchedule(now, in_.period);
  rate_since_ = now;
  stats_since_ = now;
  pose_.start();
  sound_.start(in_.params);
  return true;
}

template <io::RobotIo Body>
void ControlLoop<Body>::run() {
  if (!start()) return;
  // The flag is tested after the tick, so a stop set while the policy was loading still lets one
  // full tick run.
  for (;;) {
    tick();
    if (in_.shared.shutting_down.load()) {
      zorl::log::info(zorl::log::daemon_target, "control loop stopped");
      return;
    }
  }
}

}  // namespace gaitd::control
