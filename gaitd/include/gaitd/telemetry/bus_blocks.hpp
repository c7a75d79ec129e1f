#pragma once
// The native servo bus's blocks of the raw record and of the bus's JSON
// status: the joint rows as last read, the temporary gains, the last Sync
// Read's trace, the read counters, the last control-cycle failure, the last
// sample, the commissioning move, the device communication account and the
// rows that describe the bus set-up.
//
// Raw writers append one member to an open object, members in the order the
// stream fixes, an absent optional block as null (counted). JSON inserters
// put one member into an object being built (members by name, a float that
// is not finite and an absent value as null). Maps keyed by servo ID are
// ascending by ID in raw form and ordered by the ID's decimal text in JSON.
//
// Pure writers over the values given; any thread. A servo ID list longer
// than fifteen is a broken invariant of the bus driver and aborts.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gaitd/seam/device_communication.hpp"
#include "gaitd/seam/native_bus_report.hpp"
#include "gaitd/telemetry/raw_codec.hpp"
#include "json/value.hpp"
#include "zorl_control/body/feetech/feetech_snapshot.hpp"

namespace gaitd::telemetry {

namespace feetech = zorl_control::feetech;

// "joints": min(snapshot joints, calibration joints) rows of 19 members;
// "name" and "calibrated" from the calibration, the rest from the snapshot.
void write_joint_rows(raw_codec::ObjectWriter& native, std::span<const feetech::SnapshotJoint> joints,
                      std::span<const feetech::NativeBusJoint> calibration);
void insert_joint_rows(json::Object& native, std::span<const feetech::SnapshotJoint> joints,
                       std::span<const feetech::NativeBusJoint> calibration);

// "zo1910": "temporary_gains_applied", "restore_pending".
void write_temporary_gains(raw_codec::ObjectWriter& native, bool applied, bool restore_pending);
void insert_temporary_gains(json::Object& native, bool applied, bool restore_pending);

// The read trace under `key` ("sync"); its JSON form is
// feetech_read_only::to_value.
void write_read_trace(raw_codec::ObjectWriter& parent, std::string_view key,
                      const feetech::SyncReadTrace& trace);

// "telemetry": the bus's read counters, with "last_complete_but_late" and
// "last_failure" as optional blocks.
void write_read_counters(raw_codec::ObjectWriter& native, const feetech::TelemetryRecord& record);
void insert_read_counters(json::Object& native, const feetech::TelemetryRecord& record);

// "last_failure" of a native bus report: "cycle", "error", "missing_ids".
void write_cycle_failure(raw_codec::ObjectWriter& report,
                         const std::optional<commissioning::CycleFailure>& failure);
// "last_sample": "cycle", "at_us", "servos" (rows of 12), "imu" (object of 8).
void write_last_sample(raw_codec::ObjectWriter& report,
                       const std::optional<commissioning::BusSample>& sample);
// "motion": "id", "target_raw", "action", "completed_ids".
void write_motion(raw_codec::ObjectWriter& report,
                  const std::optional<commissioning::ActiveMotion>& motion);

// "device_communication": object of 9, "by_id" holding failure counters of 6.
void write_device_communication(raw_codec::ObjectWriter& parent,
                                const feetech_read_only::DeviceCommunication& summary);

// "stale_joint_ids", "held_joint_ids": at most fifteen IDs.
void write_servo_ids(raw_codec::ObjectWriter& parent, std::string_view key,
                     std::span<const std::uint8_t> ids);
void insert_servo_ids(json::Object& parent, std::string_view key, std::span<const std::uint8_t> ids);

// A per-ID map of counters keyed by decimal ID text.
json::Value id_counts_json(const std::map<std::uint8_t, std::uint64_t>& counts);

// Bus metadata rows, JSON only: "registers_before_arm" and the calibration
// joints under "joints".
void insert_registers_before_arm(json::Object& profile,
                                 std::span<const zorl_control::zo1910::RegistersBeforeArm> rows);
void insert_calibration_joints(json::Object& native,
                               std::span<const feetech::NativeBusJoint> joints);

}  // namespace gaitd::telemetry
