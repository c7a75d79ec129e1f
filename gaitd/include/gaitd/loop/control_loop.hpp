#pragma once
// The control loop: the only code that drives the body. One template over
// the body interface, so each body gets its own loop and no call is virtual.
//
// The loop owns the body and its parameter copy; it reaches the rest of the
// daemon only through `SharedState` and `Intents`. It never fails: every
// failure is logged and handled in place, and it ends only when the shared
// stop flag is set. Time comes from the clock and waits go through the
// waiter it is given, so tests step a manual clock instead of sleeping.
//
// The control thread alone builds and runs a loop. The library builds it for
// the fake, simulated and servo-bus bodies; a test that drives a body of its
// own includes loop_start.hpp and loop_tick.hpp, where the members are
// defined.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gaitd/loop/bring_up.hpp"
#include "gaitd/loop/bus_status.hpp"
#include "gaitd/loop/motion/fall_phase.hpp"
#include "gaitd/loop/motion/lifecycle.hpp"
#include "gaitd/loop/motion/policy_change.hpp"
#include "gaitd/loop/motion/policy_step.hpp"
#include "gaitd/loop/motion/power_off.hpp"
#include "gaitd/loop/motion/rise_up.hpp"
#include "gaitd/loop/motion/skill_requests.hpp"
#include "gaitd/loop/motion/start_check.hpp"
#include "gaitd/loop/sound/loop_sound.hpp"
#include "gaitd/loop/tick_pose.hpp"
#include "gaitd/loop/tick_rules.hpp"
#include "gaitd/pacing/tick_schedule.hpp"
#include "gaitd/seam/device_communication.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/reuse_pool.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/seam/snapshot.hpp"
#include "gaitd/seam/startup_status.hpp"
#include "gaitd/seam/state_pool.hpp"
#include "gaitd_params/params.hpp"
#include "zorl_control/body/fake_body.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/body/sim/sim_body.hpp"
#include "zorl_control/policy/locomotion_modes.hpp"

namespace gaitd::control {

namespace io = zorl_control::io;

struct LoopInputs {
  gaitd_params::Params params;
  SharedState& shared;
  Intents& intents;
  zorl::Duration period;
  std::string params_path;
  std::function<void()> power_off_action;
  const zorl::Clock& clock;
  Waiter& waiter;
  // Reads the installed policy set's manifest on each resolution.
  std::function<std::optional<gaitd_params::SetManifest>()> read_installed_set =
      &gaitd_params::SetManifest::read_installed;
  std::filesystem::path roller_dir = zorl_control::roller::ROLLER_MODEL_DIR;
  // Where the CPU probes find "sys"; a fixture folder in tests.
  std::filesystem::path system_root = "/";
  PolicyLoadStarter start_policy_load = &zorl_control::policy::PolicyLoad::start;
  // Makers of the player, detector, theremin and chorale; empty ones are
  // features this build lacks.
  sound::SoundServices sound{};
};

// Start-up step 4 as the first tick records it.
inline startup_status::PreparedStep first_cycle_record(SharedState& shared) {
  return startup_status::prepare(shared, 4, "success",
                                 "首个控制周期完成；50 Hz 循环运行，运动需显式请求");
}

template <io::RobotIo Body>
class ControlLoop {
 public:
  ControlLoop(LoopInputs inputs, Body& body)
      : in_(std::move(inputs)),
        body_(body),
        deadman_(std::chrono::milliseconds(in_.params.safety.deadman_ms)),
        fall_(in_.params.safety.fall_gravity_z, in_.params.safety.fall_debounce_ms),
        fall_phase_(in_.params.safety),
        lifecycle_(in_.intents, in_.params, in_.power_off_action,
                   [this](std::string_view tag, ClipUse use) {
                     sound_.play(tag, use == ClipUse::take_and_wait);
                   }),
        schedule_(in_.clock.now(), in_.period),
        changes_(PolicyChangeSettings{in_.params_path, in_.params.safety.limp_fall,
                                      in_.params.audio.enabled, in_.roller_dir,
                                      in_.read_installed_set, in_.start_policy_load}) {}

  // Start-up up to the first tick. False when the stop flag ended the wait.
  bool start();
  // Waits for the next tick and runs it.
  void tick();
  // start(), then ticks until the stop flag is set.
  void run();

  bool seated() const { return seated_; }
  const io::Joints& hold_pose() const { return hold_; }
  const PolicyDriver& policy() const { return policy_; }
  LoopSound& sound() { return sound_; }
  const PolicyChanges& changes() const { return changes_; }
  const ClipQueue& clips() const { return sound_.queued_clips(); }
  const Lifecycle& lifecycle() const { return lifecycle_; }
  const feetech_read_only::DeviceCommunication& device_communication() const {
    return device_communication_;
  }
  // Set up by start(); none before.
  const std::optional<odometry::Odometry>& odometry() const { return pose_.odometry(); }

 private:
  bool wait_for_feedback();
  const io::SensorFrame* take_good_read(const io::SensorFrame& frame);
  io::BusResult<io::SensorFrame> read_at_start();
  void note_seated(const io::Joints& pose);
  void enable_policy(const PolicyTick& tick);
  void check_start(const PolicyTick& tick, IntentsView& view);
  void mouth(const PolicyTick& tick, io::Joints& targets, rpc::RobotState& state);
  PolicyInForce policy_in_force() {
    return PolicyInForce{policy_, in_.params.policy, slot_problems_, in_.shared};
  }
  void rise_up(const MotionRequest& press, bool cancelled, io::BusResult<io::SensorFrame>& frame,
               const io::SensorFrame*& sample);
  void limp_fall(const zorl::Instant now, const io::SensorFrame* fresh, const IntentsView& view);
  void once_a_second(zorl::Instant now);
  void statistics(zorl::Instant now);

  LoopInputs in_;
  Body& body_;
  Deadman deadman_;
  zorl_control::safety::FallVerdict fall_;
  FallPhase fall_phase_;
  Lifecycle lifecycle_;
  TickSchedule schedule_;
  ReadCoaster reads_;
  TargetGuard guard_;
  io::Joints hold_{};
  bool have_pose_ = false;
  bool seated_ = false;
  std::optional<std::uint16_t> gain_written_;
  std::array<double, 3> velocity_filtered_{};
  std::array<double, 3> body_filtered_{};
  std::array<double, 4> head_filtered_{};
  PolicyDriver policy_;
  zorl_control::policy::SlotProblems slot_problems_;
  bool converging_warned_ = false;
  StartCheck start_check_;
  double battery_ = 0.0;
  double cpu_c_ = 0.0;
  zorl::Instant rate_since_{};
  std::uint64_t rate_ticks_ = 0;
  zorl::Instant stats_since_{};
  bool driving_ = false;
  bool native_bus_ = in_.params.bus.protocol == gaitd_params::BusProtocol::feetech;
  LoopSound sound_{std::move(in_.sound), in_.period};
  // The snapshot cell, the raw task and a few readers hold snapshots (each
  // with its state) and readiness records at once.
  static constexpr std::size_t SNAPSHOT_SLOTS = 8;
  // The depth sensor's status line, as the theremin sums it up, fits.
  static constexpr std::size_t SENSOR_TEXT_ROOM = 128;
  ReusePool<RobotSnapshot> snapshots_{SNAPSHOT_SLOTS};
  ReusePool<HoldReadiness> readiness_{SNAPSHOT_SLOTS};
  // Enough for the state channel's ring, the snapshots and a few readers,
  // each with room for every list a tick fills.
  StatePool states_{STATE_TX_CAPACITY + SNAPSHOT_SLOTS + 8,
                    {.joints = zorl::JOINT_COUNT,
                     .limits = rpc::LIMIT_REASON_COUNT,
                     .skeleton = TickPose::skeleton_size(),
                     .text = SENSOR_TEXT_ROOM}};
  PolicyChanges changes_;
  // Created with the loop; bodies without a trace leave it as created.
  feetech_read_only::DeviceCommunication device_communication_ =
      feetech_read_only::new_device_communication(feetech_read_only::LOOP_SYNC_READ_IDS);
  // Only a body with a native bus snapshot fills it.
  BusStatus bus_status_{in_.params.bus.port};
  TickPose pose_;
  // The record of the first tick, made at start so that tick allocates nothing.
  std::optional<startup_status::PreparedStep> first_cycle_done_;
};

// Built once, in the library, for each body the daemon drives.
extern template class ControlLoop<zorl_control::io::FakeBody>;
extern template class ControlLoop<zorl_control::sim::SimBody>;
extern template class ControlLoop<bring_up::ServoBody>;

// The body of the control thread for one body: runs the loop until the
// stop flag ends it.
template <io::RobotIo Body>
void run_loop(LoopInputs inputs, Body& body) {
  ControlLoop<Body>(std::move(inputs), body).run();
}

}  // namespace gaitd::control
