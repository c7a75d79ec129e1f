#pragma once
// The native Feetech bus as a body: fifteen joint servos and the IMU board on
// one port, driven through a calibration.
//
// One telemetry cycle is one Sync Read of register 56 from the IMU and every
// joint. A joint that misses a cycle keeps reporting its last angle and
// velocity ("coasting") for up to three misses while its reading is at most
// 80 ms old, then its last angle with no velocity ("holding"). A cycle that
// takes more than 20 ms is refused, so no old IMU sample goes out; a partial
// read that ran to its own 20 ms deadline is allowed the one poll slice in
// which it notices the deadline. A cycle that fails leaves the last complete
// sample in place; its counters still count.
//
// Torque is switched only with readback: torque-on first makes every servo
// hold where it stands and puts the ZO1910 temporary gains in place, and a
// failed switch from off is rolled back to a confirmed off. Goals are written
// only while torque is confirmed on, and a refused goal write writes nothing.
//
// Owned by the control thread (or the service owning the bus); no locks.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorl/clock.hpp"
#include "zorl_control/body/feetech/feetech.hpp"
#include "zorl_control/body/feetech/feetech_blocks.hpp"
#include "zorl_control/body/feetech/feetech_calibration.hpp"
#include "zorl_control/body/feetech/feetech_gains.hpp"
#include "zorl_control/body/feetech/feetech_snapshot.hpp"
#include "zorl_control/body/ft6_imu.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::feetech {

inline constexpr std::uint8_t TELEMETRY_REGISTER = 56;
inline constexpr int COAST_MISSES = 3;
inline constexpr zorl::Duration COAST_AGE = std::chrono::milliseconds(80);

// The last valid reading of one joint.
struct JointFeedback {
  double angle = 0.0;     // rad
  double velocity = 0.0;  // rad/s
  Zo1910Status raw;
  std::optional<zorl::Instant> at;  // start of the cycle it came in; absent until first answer
};

// A joint is holding once it has answered and then missed more than three
// cycles in a row or gone unheard for more than 80 ms at `now`. The cycle,
// `stale_joints` and `status_flags` all judge by this one rule.
bool is_holding(const JointFeedback& feedback, std::uint32_t consecutive_misses, zorl::Instant now);

// One joint of the last complete cycle, as the snapshot shows it.
struct JointRow {
  std::string name;
  std::uint8_t id = 0;
  bool calibrated = false;
  Zo1910Status raw;
  double angle = 0.0;
  double velocity = 0.0;
  double current_ma = 0.0;
  bool fresh = false;
  std::uint64_t missing_total = 0;
  std::uint32_t consecutive_misses = 0;
  std::string recovery;  // "fresh", "coasting" or "holding"
};

// Every counter saturates instead of wrapping.
struct TelemetryCounters {
  std::uint64_t total_reads = 0;
  std::uint64_t failed_reads = 0;
  std::uint64_t complete_but_late = 0;
  std::uint64_t accepted_complete_but_late = 0;
  std::uint64_t partial_samples = 0;
  std::array<std::uint64_t, io::JOINT_COUNT> missing_totals{};
  std::array<std::uint32_t, io::JOINT_COUNT> consecutive_misses{};
  std::array<std::uint64_t, 256> missing_by_id{};
  std::array<std::uint64_t, 256> last_missing_read_by_id{};
  std::optional<CompleteButLate> last_complete_but_late;
  std::optional<std::string> last_error;
  std::optional<TelemetryFailure> last_failure;
};

struct ImuTracking {
  std::optional<std::uint8_t> previous_sequence;
  std::uint64_t stale_blocks = 0;
  std::uint64_t consecutive_stale_blocks = 0;
  std::optional<std::uint8_t> status;  // of the last complete cycle's block
  std::optional<std::uint16_t> age_upper_bound_ms;
  bool tracked = false;  // set by the first complete cycle, for good
  ft6::ImuFilter filter;
};

// The temporary ZO1910 P to arm with: the deployment's once it is installed.
using TemporaryP = std::function<std::uint8_t()>;

class FeetechBus {
 public:
  // Refuses a calibration that does not validate (its text as a `Bus` error).
  // The torque state stays undetermined until a torque switch or
  // `cut_torque_and_check_imu` confirms it.
  static io::BusResult<FeetechBus> create(
      FeetechPort port, FeetechCalibration calibration,
      TemporaryP temporary_p = deployment::firmware_position_gain);

  // Torque on: the calibration must allow motion, the last complete sample be
  // at most 100 ms old with every joint in it, the IMU converged; then the
  // temporary gains, a strict cycle, a hold target at every servo's measured
  // position, the switch and one more strict cycle. Torque off: the switch,
  // then the servos' own P goes back; a failed restore does not fail the
  // switch but stays pending (`restore_pending`), and arming refuses until a
  // later relax restores it.
  io::BusResult<void> set_torque(bool on);
  // Nothing is sent unless torque is confirmed on. Every target must be
  // finite; holding joints are sent their held angle, the rest are clamped
  // into their limits.
  io::BusResult<void> write_targets(const io::Joints& targets);
  // Torque off with readback, then the IMU board's firmware identity; the
  // reads ask again for replies that came in damaged (feetech_repeat.hpp),
  // torque off is written once.
  io::BusResult<void> cut_torque_and_check_imu();
  // Always "ZO1910 reboot is not supported by this native backend".
  io::BusResult<void> reboot_servo(std::uint8_t id);
  // The servos keep their native gains: writes nothing; warns once per bus.
  io::BusResult<void> set_position_gain(std::uint16_t kp);
  // Never fails and never touches the bus.
  std::optional<FeetechSnapshot> feetech_snapshot() const;
  // The same into `snapshot`, keeping the capacity of its lists, texts and
  // maps: the control tick's form, which allocates nothing once `snapshot`
  // has been filled before.
  void fill_feetech_snapshot(FeetechSnapshot& snapshot) const;

  // One telemetry cycle; `accept_partial` lets joints that did not answer
  // coast or hold instead of failing the cycle.
  io::BusResult<io::SensorFrame> read_telemetry(bool accept_partial);

  io::BusResult<io::SensorFrame> read() { return read_telemetry(true); }
  // A cycle for bring-up, before the loop's first tick: no partial reply is
  // accepted, and the devices whose replies came in damaged are asked again
  // (feetech_repeat.hpp) within the cycle's 20 ms.
  io::BusResult<io::SensorFrame> read_whole() { return read_cycle(false, true); }
  io::BusResult<io::SlowFrame> read_slow() const;
  io::StaleJoints stale_joints() const;
  std::optional<io::BodyStatus> status_flags() const;
  bool imu_converged() const;
  io::ImuStaleCounts imu_stale_counts() const;
  const SyncReadTrace* last_sync_read_trace() const { return &last_trace_; }
  bool reports_effort() const { return false; }
  bool reports_velocity() const { return true; }

  const FeetechCalibration& calibration() const { return calibration_; }
  const TelemetryCounters& counters() const { return counters_; }
  const ImuTracking& imu() const { return imu_; }
  const std::vector<JointRow>& joint_rows() const { return joint_rows_; }
  const std::array<JointFeedback, io::JOINT_COUNT>& feedback() const { return feedback_; }
  const std::array<std::int32_t, io::JOINT_COUNT>& last_signed_positions() const {
    return last_signed_positions_;
  }
  std::optional<zorl::Instant> last_sample_time() const { return last_sample_time_; }
  bool last_cycle_partial() const { return last_cycle_partial_; }
  const std::string& session() const { return session_; }
  io::TorqueState torque() const { return torque_; }
  bool torque_enabled() const { return torque_enabled_; }
  std::uint64_t command_clamps_total() const { return command_clamps_total_; }
  const zo1910::GainState& gains() const { return gains_; }

 private:
  FeetechBus(FeetechPort port, FeetechCalibration calibration, TemporaryP temporary_p);
  std::array<std::uint8_t, io::JOINT_COUNT> joint_ids() const;
  io::BusResult<io::SensorFrame> read_cycle(bool accept_partial, bool repeat_damaged);
  // The bring-up form of the cycle's Sync Read, into `replies_`.
  io::BusResult<void> read_repeating(std::span<const std::uint8_t> ids);
  void count_read(const io::BusResult<void>& outcome);
  io::BusResult<io::ImuFrame> take_imu(const SyncReadReplies& replies, const SyncReadTrace& trace);
  io::BusResult<void> check_sample() const;
  io::BusResult<void> preload_hold_target();
  io::BusResult<void> switch_torque(bool on);
  io::BusResult<void> roll_back_to_off(const io::BusError& failure);
  void restore_gains_after_relax();
  std::array<SnapshotJoint, io::JOINT_COUNT> snapshot_joints(zorl::Instant now) const;
  void fill_telemetry_record(TelemetryRecord& out) const;

  FeetechPort port_;
  FeetechCalibration calibration_;
  std::string session_;
  SyncReadTrace last_trace_;
  TelemetryCounters counters_;
  ImuTracking imu_;
  std::array<JointFeedback, io::JOINT_COUNT> feedback_{};
  std::array<std::int32_t, io::JOINT_COUNT> last_signed_positions_{};
  std::vector<JointRow> joint_rows_;
  // What every cycle reads into and fills, kept so the cycle allocates
  // nothing once both have been filled.
  SyncReadReplies replies_;
  std::vector<JointRow> rows_in_progress_;
  std::optional<io::SlowFrame> last_slow_;
  std::optional<zorl::Instant> last_sample_time_;
  bool last_cycle_partial_ = false;
  // The previous complete cycle's start and the velocities it computed;
  // cleared by every relax.
  std::optional<zorl::Instant> alignment_time_;
  io::Joints alignment_velocities_{};
  io::TorqueState torque_;
  bool torque_enabled_ = false;
  // Torque is confirmed on; cleared as every switch starts. Goals need it.
  bool torque_confirmed_ = false;
  std::uint64_t command_clamps_total_ = 0;
  bool gain_warning_given_ = false;
  zo1910::GainState gains_;
  TemporaryP temporary_p_;
  std::shared_ptr<const NativeBusMetadata> metadata_;
  // The IMU block of the cycle in progress, kept once the cycle completes.
  std::optional<std::uint8_t> pending_imu_status_;
  std::optional<std::uint16_t> pending_imu_age_;
};

// The fixed description of a bus driven through `calibration`.
NativeBusMetadata native_bus_metadata(const FeetechCalibration& calibration);

// The Sync Read of a cycle that accepts no partial reply.
io::BusResult<SyncReadResult> sync_read_status_with_imu(FeetechPort& port,
                                                        std::span<const std::uint8_t> joint_ids);

}  // namespace zorl_control::feetech
