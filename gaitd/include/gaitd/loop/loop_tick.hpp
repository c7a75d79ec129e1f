/*
 * Runs one control period: read the body, settle the requests, choose a drive, write it, publish a
 * snapshot, then do the slower housekeeping. Two values carry the state of the read through the
 * tick: `frame` says whether the latest read succeeded, while `sample` may also point at the last
 * good frame during a short failure, or be null. Steps that need fresh data therefore test both.
 * The order matters: requests come before the policy, the policy before the fall phase that may
 * override it, and the mouth before the guard that checks the targets. A bus failure is logged or
 * published and the tick runs on to its end.
 */
#pragma once
// One control tick, in the order of its steps, and the once-a-second and
// statistics work at its end: the definitions behind ControlLoop's tick().
#include <fmt/format.h>

#include "gaitd/loop/behaviour_label.hpp"
#include "gaitd/loop/bus_status.hpp"
#include "gaitd/loop/control_loop.hpp"
#include "gaitd/seam/startup_status.hpp"
#include "gaitd/telemetry/cpu_probes.hpp"
#include "gaitd/telemetry/telemetry_geometry.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/joints.hpp"
#include "zorl_control/body/safety.hpp"

namespace gaitd::control {

// The native bus's snapshot into `slot`, in place where the body can (the
// tick's form, which keeps the slot's capacity), else as the body gives it;
// false for a body without one.
template <io::RobotIo Body>
bool take_native_snapshot(const Body& body,
                          std::optional<zorl_control::feetech::FeetechSnapshot>& slot) {
  // Settled at compile time, so a body needs to offer only one of the two members.
  if constexpr (requires { body.fill_feetech_snapshot(slot); }) {
    return body.fill_feetech_snapshot(slot);
  } else {
    slot = body.feetech_snapshot();
    return slot.has_value();
  }
}

template <io::RobotIo Body>
void ControlLoop<Body>::tick() {
  auto& shared = in_.shared;
  in_.waiter.sleep_until(schedule_.due());
  const zorl::Instant started = in_.clock.now();
  const auto t_ns = static_cast<std::uint64_t>(started.time_since_epoch().count());

  auto state = states_.take();
  SampleWord word = SampleWord::fresh;
  const io::SensorFrame* sample = nullptr;
  auto frame = body_.read();
  if (!frame) {
    // fetch_add returns the count before this failure, hence the + 1: the first failure after a
    // good read is passed on as 1. Only the coasting verdict hands the old frame on; otherwise
    // `sample` stays null.
    const auto consecutive = shared.consecutive_errors.fetch_add(1) + 1;
    word = reads_.failed(frame.error().text(), consecutive, started);
    if (word == SampleWord::coasting) sample = &*reads_.last_good();
  } else {
    // start() has normally set the pose already; this branch serves a tick() called without it.
    if (!have_pose_) {
      hold_ = frame->positions;
      have_pose_ = true;
      note_seated(hold_);
    }
    sample = take_good_read(*frame);
  }
  // After a failed read this is the verdict of the last good one, because only take_good_read()
  // moves it.
  shared.fallen.store(fall_.fallen);
  if (native_bus_) shared.sensors_live.store(body_.imu_converged());

  IntentsView view = in_.intents.read();
  // Judged once, from this first copy of the intents: `stale` keeps its value when the view is
  // read again below.
  const bool stale = deadman_.stale(view.velocity_age, view.velocity_given);
  if (stale) state->move.limit_by(rpc::LimitReason::deadman);
  LifecycleTick life{started, sample, policy_, hold_, seated_, gain_written_};
  const bool lifecycle_cancels = lifecycle_.take_requests(body_, life);
  // The copy taken after them replaces the tick's view, velocity age included.
  view = in_.intents.read();
  // The exchange empties the slot, so a press is served at most once. Without the native bus it is
  // taken out here and then dropped.
  const auto press = in_.intents.motion_request.exchange(nullptr);
  lifecycle_.end_manual_recovery(life, view);
  apply_skill_requests(in_.intents,
                       SkillGate{view.policy_enabled, policy_.ready(), lifecycle_.sitting_down(),
                                 lifecycle_.manual_recovery(), fall_.fallen},
                       policy_.controller());
  sound_.requests(in_.intents,
                  {.powering_off = lifecycle_.powering_off(),
                   .petting_ignored = petting_ignored(fall_.fallen, policy_.controller())});
  changes_.take_requests(in_.intents,
                         ChangeTick{started, sample, driving_, lifecycle_.shutting_down()},
                         policy_in_force(), sound_.queued_clips());
  lifecycle_.shutdown(body_, life, view, fall_.fallen, battery_);
  if (press && native_bus_) {
    // May read the body again and replace both `frame` and `sample`. It is also handed the
    // intents, so the view is copied afresh afterwards.
    rise_up(*press, lifecycle_cancels, frame, sample);
    view = in_.intents.read();
  }
  // A coasted sample is passed as null here, so the fall phase can tell an old frame from a new
  // one.
  limp_fall(started, frame ? sample : nullptr, view);
  in_.shared.manual_standup.store(lifecycle_.manual_recovery());

  const bool fall_has_robot = fall_phase_.has_robot();
  // Clears the filter's own state and not just its input, so no remainder of the old speed is left
  // when the robot is handed back. A stale velocity only zeroes the input, and the filter then
  // runs down by itself.
  if (fall_has_robot) velocity_filtered_ = {};
  const std::array<double, 3> velocity = stale || fall_has_robot
                                             ? std::array<double, 3>{}
                                             : std::array<double, 3>{view.vx, view.vy, view.vyaw};
  const double cmd_alpha = in_.params.control.cmd_alpha;
  filter_towards(velocity_filtered_, velocity, cmd_alpha);
  const std::array<double, 3> body_command =
      view.pose.active ? std::array<double, 3>{view.pose.z, view.pose.roll, view.pose.pitch}
                       : std::array<double, 3>{};
  filter_towards(body_filtered_, body_command, cmd_alpha);
  filter_towards(head_filtered_, view.head, in_.params.control.head_alpha);
  // The sound's head offset goes onto a copy, after the filter: it is not smoothed, and it does
  // not build up in `head_filtered_` from tick to tick.
  std::array<double, 4> head_request = head_filtered_;
  for (std::size_t i = 0; i < head_request.size(); ++i) head_request[i] += sound_.head_offset()[i];
  const PolicyCommand command = policy_command(head_request, velocity_filtered_, body_filtered_);

  const PolicyTick policy_tick{started,
                               sample,
                               frame.has_value(),
                               view,
                               command,
                               body_.imu_converged(),
                               std::chrono::duration<double>(in_.period).count(),
                               battery_,
                               fall_has_robot || lifecycle_.powering_off()};
  // Must precede check_start(), which asks whether the policy is ready, and this step may have
  // just finished the ramp. Both come before drive(), so a refusal is settled before the policy is
  // asked for targets.
  if (!lifecycle_.powering_off()) enable_policy(policy_tick);
  if (native_bus_) check_start(policy_tick, view);
  shared.homed.store(policy_.ready());
  shared.sitting.store(policy_.controller() && policy_.controller()->sit_state() ==
                                                   zorl_control::policy::SitState::sitting);
  Drive drive = policy_.drive(policy_tick, hold_);
  // The policy's drive has already run by now; when the fall phase supplies one, it replaces
  // targets, gain and label together.
  if (auto fall =
          fall_phase_.drive(started, reads_.last_good() ? &*reads_.last_good() : nullptr, hold_)) {
    drive = std::move(*fall);
  }
  // Taken after the override, so a tick driven by the fall phase does not count as policy driven.
  // mouth() uses the value in this tick, the policy change requests in the next one.
  driving_ = drive.policy_drove;
  shared.walking.store(driving_ && policy_.controller() &&
                       moves_the_robot(policy_.controller()->active_label()));
  io::Joints targets = drive.targets;
  const std::uint16_t gain = drive.gain;
  state->policy = std::move(drive.behaviour);
  // Before the guard below, so a mouth target passes the same checks as the other joints.
  mouth(policy_tick, targets, *state);

  std::optional<std::string> write_error;
  // Until a first pose is known, nothing is written, neither gain nor targets.
  if (have_pose_) {
    bool wrote = false;
    io::BusResult<void> written{};
    // An empty `gain_written_` differs from any gain, so the first one is always sent. It is
    // updated only on success, so a failed gain write is tried again on the next tick.
    if (gain_written_ != gain) {
      written = body_.set_position_gain(gain);
      if (written) gain_written_ = gain;
    }
    // `written` starts out as success, so an unchanged gain goes straight on to the targets. After
    // a failed gain write the targets are held back, as they would run under the wrong gain.
    if (written) {
      const auto trip = guard_.apply(targets, hold_, body_.stale_joints());
      written = body_.write_targets(targets);
      wrote = bool(written);
      // A limit reason describes targets that went out, so a trip is left unreported when the
      // write failed.
      if (wrote && trip == TargetTrip::not_finite) {
        state->move.limit_by(rpc::LimitReason::not_finite);
      }
      if (wrote && trip == TargetTrip::joint_range) {
        state->move.limit_by(rpc::LimitReason::joint_range);
      }
    }
    // `written` holds the error of whichever step failed, the gain or the targets.
    if (!wrote) {
      write_error = written.error().text();
      zorl::log::warn(zorl::log::daemon_target, "bus write failed", {{"error", *write_error}});
    }
  }

  // The two times name different instants: `t` is seconds since the daemon's start, taken here
  // after the write, while `t_ns` is the clock's own count from before the read.
  state->t = std::chrono::duration<double>(in_.clock.now() - shared.started_at).count();
  state->t_ns = t_ns;
  state->move.requested = {view.vx, view.vy, view.vyaw};
  // The deadman zeroed this tick's velocity; the filter's decay toward it is no command.
  state->move.applied = stale ? rpc::Vec3{} : velocity_filtered_;
  state->head = view.head;
  state->safety = {fall_.fallen, false, sample ? sample->imu.gravity : rpc::Vec3{}, gain_written_};
  state->loop = {shared.achieved_hz.load(), shared.missed_cycles.load()};
  // Without a sample the joints are published as zeros and the head pose is computed from those
  // zeros, while velocities, currents and IMU are not filled in. While coasting, the last good
  // values are published again.
  const io::Joints measured = sample ? sample->positions : io::Joints{};
  state->joints.assign(measured.begin(), measured.end());
  state->frames = telemetry_geometry::head_pose(zorl_control::joints::head_values(measured));
  state->targets.assign(targets.begin(), targets.end());
  if (sample) {
    // A body that does not measure this leaves the list unfilled, so clients do not take zeros for
    // readings.
    if (body_.reports_velocity()) {
      state->velocities.assign(sample->velocities.begin(), sample->velocities.end());
    }
    if (body_.reports_effort()) {
      state->currents_ma.assign(sample->currents_ma.begin(), sample->currents_ma.end());
    }
    state->imu = rpc::ImuState{sample->imu.gyro, sample->imu.quat};
  }
  pose_.publish(sample, *state);
  if (const auto* trace = body_.last_sync_read_trace()) {
    feetech_read_only::record_sync_read_trace(device_communication_, *trace);
  }
  // Filled member by member into a snapshot used before, whose lists keep
  // their capacity; what a body without a native bus leaves out stays empty.
  const auto published = snapshots_.take();
  RobotSnapshot& snap = *published;
  // The snapshot comes from a pool: without the reset, a tick that has no sample would publish the
  // one left by an earlier tick.
  snap.loop.sample.reset();
  if (sample) snap.loop.sample = *sample;
  // The counter is raised only after publication, so + 1 gives this tick's own number: 0 + 1 = 1
  // for the first.
  snap.published_cycle = shared.cycles.load() + 1;
  if (take_native_snapshot(body_, snap.loop.native_bus)) {
    const auto& native = snap.loop.native_bus;
    if (!snap.loop.sample_word) snap.loop.sample_word.emplace();
    snap.loop.sample_word->assign(sample_word_text(word));
    const auto& resolved = policy_.resolved();
    // Gets the requested velocity, not the filtered one. If 0.1 is requested and the deadman
    // fires, `velocity` is zero at once and no longer counts as walking, although the filter may
    // still be running down.
    const telemetry::ScaleUse use =
        scale_use(driving_, policy_.controller() ? &*policy_.controller() : nullptr,
                  view.pose.active, velocity);
    // The walk model's own label tells the native bus's clients which scale it runs with.
    if (driving_ && state->policy == WALK_LABEL) state->policy = telemetry::name(use);
    // A read error takes precedence in `cycle_error`: when the read and the write both fail, only
    // the read's text is published here, and the write's appears in the log.
    bus_status_.fill(
        BusStatusTick{.native = *native,
                      .device_communication = device_communication_,
                      .policy = policy_,
                      .readiness = start_check_.readiness(),
                      .cycle = snap.published_cycle,
                      .fresh_sample = frame.has_value(),
                      .startup_pose_ready = have_pose_,
                      .cycle_error = frame ? std::move(write_error) : frame.error().text(),
                      .policy_enabled = view.policy_enabled,
                      .home_recovery = lifecycle_.manual_recovery(),
                      .battery_factor = battery_factor(resolved.voltage_adapt,
                                                       resolved.nominal_voltage, battery_),
                      .scale_use = use},
        shared, snap.loop);
  }
  // The state now belongs to the snapshot, so any change to it, such as the label above, has to be
  // made before this move.
  snap.state = std::move(state);
  shared.publish_snapshot(published);
  bus_status_.clear_interim(shared);

  // fetch_add returns the old count, so this holds for the first tick alone. The fallback builds
  // the record for a loop that was ticked without start().
  if (shared.cycles.fetch_add(1) == 0) {
    startup_status::publish(
        shared, first_cycle_done_ ? std::move(*first_cycle_done_) : first_cycle_record(shared));
    first_cycle_done_.reset();
  }
  const zorl::Instant ended = in_.clock.now();
  // Despite its name this is a point in time, the microseconds from the daemon's start to the end
  // of this tick, not how long the tick took.
  shared.last_cycle_us.store(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(ended - shared.started_at).count()));
  // Counts working time only: the sleep before `started` and the housekeeping after `ended` are
  // left out. At a 20 ms period a tick of exactly 20 ms passes and one of 21 ms is counted.
  if (ended - started > in_.period) shared.missed_cycles.fetch_add(1);
  // The tick that closes a rate window is the first of the next one, so
  // every window, the first included, holds the ticks that began in it.
  once_a_second(ended);
  ++rate_ticks_;
  statistics(ended);
  // Uses the time from before the housekeeping, so a slow sensor read is not part of this tick's
  // skipped count.
  shared.skipped_cycles.fetch_add(schedule_.advance(ended));
}

// Tick step 4 after a good read: the sample is kept, the fall judged and
// the odometry moved on.
template <io::RobotIo Body>
const io::SensorFrame* ControlLoop<Body>::take_good_read(const io::SensorFrame& frame) {
  in_.shared.consecutive_errors.store(0);
  reads_.good(frame);
  // Points at the frame kept by `reads_`, not at the argument, so it outlives the caller's
  // `frame`, which rise_up() may overwrite. The next good read changes what it points at.
  const io::SensorFrame* sample = &*reads_.last_good();
  const bool converged = body_.imu_converged();
  // The step handed on is the nominal period, not the measured time since the last read.
  zorl_control::safety::update_fall_verdict(fall_, converged, sample->imu, in_.period);
  pose_.update(*sample, converged);
  return sample;
}

// Tick step 18: the singing voices move the mouth; otherwise a mouth intent
// does, while the policy drives with the IMU converged.
template <io::RobotIo Body>
void ControlLoop<Body>::mouth(const PolicyTick& tick, io::Joints& targets, rpc::RobotState& state) {
  const bool ready = policy_.ready();
  const VoicesMouth voiced =
      sound_.voices(in_.intents, in_.shared,
                    {.now = tick.now, .mouth_allowed = tick.intents.policy_enabled && ready}, state,
                    states_.take_text());
  // When neither a voice nor an accepted intent applies, the mouth keeps the target that the drive
  // gave it.
  if (voiced.target) {
    targets[MOUTH_JOINT] = *voiced.target;
  } else if (!voiced.intent_ignored && tick.intents.mouth_given && driving_ && tick.imu_converged) {
    targets[MOUTH_JOINT] = zorl_control::safety::mouth_target_from_opening(tick.intents.mouth);
  }
}

// Tick steps 15 and 16: torque on and the ramp to Home once the policy is
// enabled, then a landed policy change; the converging warning once per run.
template <io::RobotIo Body>
void ControlLoop<Body>::enable_policy(const PolicyTick& tick) {
  if (policy_.wants_torque_on(tick)) {
    // On failure `policy_` is not told, so its ramp does not begin and a later tick can ask for
    // torque again.
    auto on = zorl_control::safety::switch_torque(body_, true);
    if (on) {
      // The ramp starts from the measured positions. `tick.sample` is dereferenced without a test,
      // so wants_torque_on() must be false on a tick without a sample.
      policy_.torque_on(tick.sample->positions, tick.now, seated_);
    } else {
      zorl::log::warn(zorl::log::daemon_target, "cannot enable torque; the robot stays limp",
                      {{"error", on.error().text()}});
    }
  }
  // The end of the ramp waits for a load that replaces the driver, and runs
  // a pending mode switch before the policy gets the robot.
  const bool ramp_over = policy_.ramp_over(tick.now);
  if (ramp_over && changes_.waits_at_home()) {
    policy_.wait_at_home(hold_);
  } else {
    if (ramp_over) changes_.run_switch_at_home(policy_in_force());
    policy_.finish_homing(tick.now, hold_);
  }
  changes_.complete(policy_in_force());
  if (tick.intents.policy_enabled && !tick.imu_converged && !converging_warned_) {
    converging_warned_ = true;
    zorl::log::warn(zorl::log::daemon_target,
                    "IMU converging (keep the robot still) — the policy starts when it is ready");
  }
}

// Tick step 16 on the native bus: the start check, fed every tick so its
// streak and the published readiness stay current.
template <io::RobotIo Body>
void ControlLoop<Body>::check_start(const PolicyTick& tick, IntentsView& view) {
  const bool driving_allowed =
      policy_.ready() && !fall_phase_.has_robot() && !lifecycle_.powering_off();
  // Only a fresh read counts as evidence here; a coasted sample is passed as null.
  const StartCheckTick check{
      tick.now,
      tick.sample_fresh ? tick.sample : nullptr,
      readiness_bits(driving_allowed, body_.status_flags(), tick.imu_converged),
      view.policy_enabled,
      view.generation,
      lifecycle_.manual_recovery(),
  };
  auto refusal = start_check_.run(check);
  // The record is filled before it is stored, so a reader on another thread does not meet a
  // half-written one. It is stored before the refusal is looked at, so a refused tick publishes
  // its readiness too.
  const auto readiness = readiness_.take();
  *readiness = start_check_.readiness();
  in_.shared.home_check.store(readiness);
  if (!refusal) return;
  // The enable is spent: the API must ask again once the robot is ready.
  in_.intents.set_policy_enabled(false);
  // This copy was taken before the intent was cleared; left as it was, the bus status published
  // later in this tick would still report the policy as enabled.
  view.policy_enabled = false;
  in_.shared.policy_start_refusal.emplace(*refusal);
  zorl::log::warn(zorl::log::daemon_target, "Z17 policy start refused before inference",
                  {{"reason", *refusal}});
}

// Tick step 12: the LB press, on the native bus only. A second read in the
// same tick replaces the tick's sample.
template <io::RobotIo Body>
void ControlLoop<Body>::rise_up(const MotionRequest& press, bool cancelled,
                                io::BusResult<io::SensorFrame>& frame,
                                const io::SensorFrame*& sample) {
  const auto status = body_.status_flags();
  // These values are fixed before any second read. The last function handed to serve_rise_up()
  // returns the live verdict instead, which read_again may have changed.
  RiseUpChecks checks{
      .cancelled_this_tick = cancelled,
      .shutting_down = lifecycle_.shutting_down(),
      .change_pending = changes_.busy(),
      .sample_ready = rise_up_sample_ready(frame ? sample : nullptr, status, body_.imu_converged()),
      .mode = policy_.mode(),
      .fallen = fall_.fallen,
      .torque = status ? status->torque : io::TorqueState{},
  };
  // Writes to the tick's own variables. If the second read fails, `frame` becomes an error while
  // `sample` still points at the earlier good frame, so the later steps treat it as not fresh.
  auto read_again = [&]() -> const io::SensorFrame* {
    frame = body_.read();
    if (!frame) return nullptr;
    sample = take_good_read(*frame);
    // The tick published its verdict before this read, so the new one has to be stored again.
    in_.shared.fallen.store(fall_.fallen);
    return sample;
  };
  serve_rise_up(
      body_, press,
      RiseUpTick{in_.intents, in_.shared, policy_, fall_phase_, lifecycle_.manual_recovery_flag(),
                 checks, read_again, [this] { return fall_.fallen; }});
}

// Tick step 13: the limp fall, then the models start afresh once it posed.
template <io::RobotIo Body>
void ControlLoop<Body>::limp_fall(const zorl::Instant now, const io::SensorFrame* fresh,
                                  const IntentsView& view) {
  const auto& controller = policy_.controller();
  // Without a controller this is false: "idle" means a loaded controller that is standing, with no
  // scripted move or ground pick running.
  const bool controller_idle =
      controller &&
      controller->scripted_move().phase == zorl_control::policy::ScriptedMove::Phase::idle &&
      !controller->ground_pick_running() &&
      controller->sit_state() == zorl_control::policy::SitState::standing;
  const FallPhaseTick tick{
      .now = now,
      .dt = in_.period,
      .fresh = fresh,
      .last_good = reads_.last_good() ? &*reads_.last_good() : nullptr,
      .policy_drove_last_tick = policy_.drove_last_tick(),
      .fallen = fall_.fallen,
      .policy_enabled = view.policy_enabled,
      .ready = policy_.ready(),
      .mode_switch_in_flight = changes_.switch_pending(),
      .powering_off = lifecycle_.powering_off(),
      .controller_idle = controller_idle,
      .imu_converged = body_.imu_converged(),
  };
  // update() stands left of the && so that the fall phase advances even when no controller is
  // loaded.
  if (fall_phase_.update(tick, hold_) == FallEvent::posed && controller) {
    policy_.controller()->policies().reset_states();
  }
}

template <io::RobotIo Body>
void ControlLoop<Body>::once_a_second(zorl::Instant now) {
  auto& shared = in_.shared;
  const double window = std::chrono::duration<double>(now - rate_since_).count();
  // The count is divided by the true window length, not by one second: 50 ticks in 1.00 s give 50
  // Hz, but 50 ticks in a window that a late tick closes at 1.25 s give 40 Hz.
  if (window < 1.0) return;
  shared.achieved_hz.store(static_cast<double>(rate_ticks_) / window);
  rate_since_ = now;
  rate_ticks_ = 0;
  const auto [blocks, consecutive] = body_.imu_stale_counts();
  shared.imu_stale_total.store(blocks);
  shared.imu_stale_consecutive.store(consecutive);
  shared.sensors_live.store(body_.imu_converged());
  // Before the slow read, which gives up early when it fails; a probe that
  // finds nothing keeps the published value.
  if (const auto temp = telemetry_system::read_cpu_temp(in_.system_root)) {
    cpu_c_ = *temp;
    shared.cpu_temp_c.store(*temp);
  }
  if (const auto throttle = telemetry_system::read_cpu_throttle(in_.system_root)) {
    shared.cpu_throttle.emplace(*throttle);
  }
  auto slow = body_.read_slow();
  if (!slow) {
    zorl::log::debug(zorl::log::daemon_target, "slow-sensor read failed; keeping the last sample",
                     {{"error", slow.error().text()}});
    return;
  }
  // `battery_` is 0.0 until the first slow read succeeds, at least a second after start(), so the
  // shutdown step and the policy tick see 0.0 until then.
  battery_ = smooth_battery(battery_, slow->volts);
  shared.battery_v.store(battery_);
  std::size_t hottest = 0;
  double sum = 0.0;
  for (std::size_t i = 0; i < slow->temps_c.size(); ++i) {
    // The strict comparison gives a tie to the lower index: 40, 52, 52 yields joint 1, a maximum
    // of 52 and a mean of 144 / 3 = 48. The list must not be empty, since entry 0 is read and the
    // size is a divisor.
    if (slow->temps_c[i] > slow->temps_c[hottest]) hottest = i;
    sum += slow->temps_c[i];
  }
  shared.motor_max_c.store(slow->temps_c[hottest]);
  shared.hottest_joint.store(static_cast<std::uint32_t>(hottest));
  shared.motor_mean_c.store(sum / static_cast<double>(slow->temps_c.size()));
}

template <io::RobotIo Body>
void ControlLoop<Body>::statistics(zorl::Instant now) {
  using namespace std::chrono_literals;
  if (now - stats_since_ < 300s) return;
  stats_since_ = now;
  auto& shared = in_.shared;
  // The totals run from the daemon's start, while `bus_drops` covers only the time since the
  // previous such line, as it is zeroed below.
  zorl::log::info(zorl::log::daemon_target, "control loop",
                  {{"total", shared.cycles.load()},
                   {"hz", fmt::format("{:.1f}", shared.achieved_hz.load())},
                   {"missed", shared.missed_cycles.load()},
                   {"bus_drops", reads_.failures_since_stats},
                   {"driving", driving_},
                   {"fallen", fall_.fallen},
                   {"battery_v", fmt::format("{:.2f}", battery_)},
                   {"motor_max_c", shared.motor_max_c.load()},
                   {"cpu_c", cpu_c_}});
  reads_.failures_since_stats = 0;
}

}  // namespace gaitd::control
