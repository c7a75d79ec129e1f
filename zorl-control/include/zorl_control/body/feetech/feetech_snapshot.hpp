#pragma once
// What the rest of the daemon sees of the native Feetech bus without touching
// it: the account of the last Sync Read and a copy of the bus's whole
// observable state. Field names are the keys of the telemetry stream and the
// native bus report.
//
// A snapshot is an owned value built on the control thread; it may then be
// handed to any thread. The registers found before arming and the bus
// metadata inside it are shared read-only with the bus.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorl_control::zo1910 {

// One servo's registers as found just before the temporary gains went in.
struct RegistersBeforeArm {
  std::string name;
  std::uint8_t id = 0;
  std::uint8_t mode = 0;                        // register 33
  std::array<std::uint8_t, 3> eeprom_pdi{};     // registers 21..23
  std::array<std::uint8_t, 3> temporary_pdi{};  // registers 50..52
  std::uint8_t acceleration_raw = 0;            // register 41
  std::uint16_t goal_current_raw = 0;           // registers 44..45
  std::uint16_t goal_speed_raw = 0;             // registers 46..47

  bool operator==(const RegistersBeforeArm&) const = default;
};

using RegistersBeforeArmList = std::vector<RegistersBeforeArm>;

// How the bus treats the servos' gains and goals; fixed but for the list.
struct ProfileRecord {
  std::string profile = "zo1910-selftrained";
  std::string acceleration_policy = "preserve_register_41_never_written";
  std::uint8_t goal_address = 42;
  std::uint8_t goal_length = 6;
  std::uint16_t goal_speed_raw = 0;
  std::shared_ptr<const RegistersBeforeArmList> registers_before_arm;
};

}  // namespace zorl_control::zo1910

namespace zorl_control::feetech {

// The account of one Sync Read, rewritten by every Sync Read on a port. A port
// that has done none holds all zeros, no IDs and every flag false.
struct SyncReadTrace {
  std::uint8_t address = 0;
  std::uint8_t length = 0;
  std::vector<std::uint8_t> missing_ids;  // ascending
  std::uint64_t bad_checksums = 0;
  std::uint64_t discarded = 0;  // checksum failures included
  std::uint64_t elapsed_us = 0;
  std::uint64_t rx_bytes = 0;
  bool deadline_exceeded = false;
  bool complete_but_late = false;
  bool request_sent = false;
  bool partial_received = false;

  bool operator==(const SyncReadTrace&) const = default;
};

struct CompleteButLate {
  std::uint64_t read = 0;
  std::uint64_t elapsed_us = 0;
  bool accepted = false;

  bool operator==(const CompleteButLate&) const = default;
};

struct TelemetryFailure {
  std::uint64_t read = 0;
  std::string error;
  std::vector<std::uint8_t> missing_ids;
  std::uint64_t elapsed_us = 0;

  bool operator==(const TelemetryFailure&) const = default;
};

// The bus's telemetry counters; the maps hold only IDs that went missing.
struct TelemetryRecord {
  std::string session;  // "{pid}-{ns since the epoch}" of the bus's construction
  std::uint64_t total_reads = 0;
  std::uint64_t failed_reads = 0;
  std::uint64_t complete_but_late = 0;
  std::uint64_t accepted_complete_but_late = 0;
  std::optional<CompleteButLate> last_complete_but_late;
  std::map<std::uint8_t, std::uint64_t> missing_by_id;
  std::map<std::uint8_t, std::uint64_t> last_missing_read_by_id;
  std::optional<std::string> last_error;
  std::optional<TelemetryFailure> last_failure;
};

// One joint as of the last complete cycle, judged at the snapshot's time.
// Before the first complete cycle every row is empty.
struct SnapshotJoint {
  std::string name;
  bool calibrated = false;
  std::uint8_t id = 0;
  std::int32_t position_raw = 0;
  std::uint16_t position_wire_raw = 0;
  std::int32_t position_signed_raw = 0;
  std::int32_t speed_raw = 0;
  std::int32_t load_raw = 0;
  std::int32_t current_raw = 0;
  double volts = 0.0;
  std::uint8_t temperature_c = 0;
  std::optional<double> position_rad;    // absent when the frame said NaN
  std::optional<double> velocity_rad_s;  // absent when the frame said NaN
  std::optional<double> current_ma;      // absent when the frame said NaN
  bool feedback_fresh = false;
  std::uint64_t sample_age_ms = 0;
  std::uint64_t missing_total = 0;
  std::uint32_t consecutive_missing = 0;
  std::string read_recovery;  // "fresh", "coasting" or "holding"
};

struct NativeBusJoint {
  std::string name;
  std::uint8_t id = 0;
  bool calibrated = false;

  bool operator==(const NativeBusJoint&) const = default;
};

// The fixed description of one bus, made once from its calibration.
struct NativeBusMetadata {
  std::string backend = "feetech_ft6";
  std::string read_timing_revision = "r15-read-timing.2";
  bool motion_enabled = false;
  bool calibration_complete = false;
  bool imu_mount_verified = false;
  std::string velocity_source = "zo1910_native_register_50_steps_per_second";
  std::optional<double> velocity_rad_s_per_count = 0.07669903939428206;
  bool current_available = false;
  std::vector<NativeBusJoint> joints;

  bool operator==(const NativeBusMetadata&) const = default;
};

inline constexpr const char* GAIN_MODE =
    "zo1910_model_contract_p_restore_on_relax_native_d_torque_limit_preserved";

// A copy of the bus's observable state, owned by the caller. The native bus
// fills it; other bodies have none.
struct FeetechSnapshot {
  bool torque_enabled = false;
  std::optional<bool> torque_state_confirmed;  // absent while undetermined
  std::string gain_mode = GAIN_MODE;
  std::optional<std::uint64_t> sample_age_ms;
  bool imu_ready = false;
  std::optional<std::uint32_t> imu_sequence;
  std::optional<std::uint16_t> imu_age_ms;  // never measured
  std::optional<std::uint16_t> imu_age_upper_bound_ms;
  std::optional<std::uint8_t> imu_status;
  std::uint64_t command_clamps_total = 0;
  std::uint64_t partial_samples_total = 0;
  bool all_joints_fresh = false;
  std::vector<std::uint8_t> stale_joint_ids;  // calibration order
  std::vector<std::uint8_t> held_joint_ids;   // calibration order
  std::array<SnapshotJoint, 15> joints{};
  SyncReadTrace sync;
  TelemetryRecord telemetry;
  bool temporary_gains_applied = false;
  bool restore_pending = false;
  zo1910::ProfileRecord zo1910;
  std::shared_ptr<const NativeBusMetadata> metadata;
};

}  // namespace zorl_control::feetech
