#pragma once
// Running account of how the native bus's status-block Sync Reads ended:
// never sent, complete, complete but late, cut short by the deadline, or with
// answers missing; the same per servo; and the last trace itself.
//
// One summary belongs to the one thread that drives the bus (the control loop
// or a service mode) and is only changed there; others see published copies.
// Counters saturate at the largest u64 instead of wrapping. Nothing fails.
//
// The loop copies its summary into every tick's status: a copy allocates once
// for the servos and once for a trace with missing IDs; the session text is
// shared, not copied.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gaitd/seam/by_servo_id.hpp"
#include "json/value.hpp"
#include "zorl/shared_text.hpp"
#include "zorl_control/body/feetech/feetech_snapshot.hpp"

namespace gaitd::feetech_read_only {

struct ServoReadCounters {
  std::uint64_t missing = 0;
  std::uint64_t timeout = 0;
  std::uint64_t consecutive_missing = 0;
  std::uint64_t consecutive_timeout = 0;
  // `total_reads` at the trace in which the servo was last counted.
  std::optional<std::uint64_t> last_missing_read;
  std::optional<std::uint64_t> last_timeout_read;

  bool operator==(const ServoReadCounters&) const = default;
};

struct DeviceCommunication {
  std::string classification;
  zorl::SharedText session;
  std::uint64_t total_reads = 0;
  std::uint64_t unsent_reads = 0;
  std::uint64_t complete_but_late = 0;
  std::uint64_t incomplete_timeout_reads = 0;
  std::uint64_t missing_reads = 0;
  // One entry per servo of the bus, fixed at creation, ascending.
  ByServoId<ServoReadCounters> by_id;
  zorl_control::feetech::SyncReadTrace last_trace;

  // Adds the member "device_communication" to an object being built.
  void write(json::Object& into) const;

  bool operator==(const DeviceCommunication&) const = default;
};

// What a control loop's bus reads: the joints in joint order, then the IMU
// board.
inline constexpr std::array<std::uint8_t, 16> LOOP_SYNC_READ_IDS = {
    20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 10, 11, 12, 13, 14, 200};

// A new summary with classification "exclusive-v2", a new session, all
// counters zero and one entry per distinct ID.
DeviceCommunication new_device_communication(std::span<const std::uint8_t> servo_ids);

// Counts one Sync Read; only status-block reads (register 56, 15 bytes) count.
void record_sync_read_trace(DeviceCommunication& summary,
                            const zorl_control::feetech::SyncReadTrace& trace);

json::Value to_value(const zorl_control::feetech::SyncReadTrace& trace);
json::Value to_value(const DeviceCommunication& summary);

}  // namespace gaitd::feetech_read_only
