#pragma once
// The native bus report: a service mode's whole picture of the native servo
// bus at one moment, and the `robot.busStatus` reply that carries it.
//
// A published report is immutable; its one writer replaces it whole in the
// shared state's cell and readers on any thread serialise their own copy.
// Conversion to JSON fails on nothing the record can hold; the reply still
// answers -32603 should it ever fail.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gaitd/seam/device_communication.hpp"
#include "json/value.hpp"
#include "rpc/envelope.hpp"

namespace gaitd::commissioning {

struct CycleFailure {
  std::uint64_t cycle = 0;
  std::string error;
  std::vector<std::uint8_t> missing_ids;  // in the bus layer's order
};

struct ServoSample {
  std::uint8_t id = 0;
  std::string joint;
  std::int32_t position_raw = 0;
  std::uint16_t position_wire_raw = 0;  // the register exactly as read
  std::int32_t position_signed_raw = 0;
  std::int32_t speed_raw = 0;
  std::int32_t load_raw = 0;
  std::int32_t current_raw = 0;
  double voltage_v = 0.0;
  std::uint8_t temperature_c = 0;
  bool moving = false;
  bool calibrated = false;
};

struct ImuSample {
  std::uint8_t id = 200;
  std::uint32_t sequence = 0;
  bool ready = false;
  bool valid = false;
  std::array<double, 3> gravity{};
  std::array<double, 3> gyro_rad_s{};
  std::array<double, 4> quaternion_wxyz{};
  bool mount_verified = false;
};

struct BusSample {
  std::uint64_t cycle = 0;
  std::uint64_t at_us = 0;
  std::vector<ServoSample> servos;
  ImuSample imu;
};

struct ActiveMotion {
  std::uint8_t id = 0;
  std::uint16_t target_raw = 0;
  std::string action;                       // "move" or "center"
  std::vector<std::uint8_t> completed_ids;  // in completion order
};

struct NativeBusReport {
  std::string build;
  std::string port;
  std::string mode;
  std::string phase;
  std::uint32_t session = 0;  // the publishing daemon's process id
  double target_hz = 0.0;
  double achieved_hz = 0.0;
  std::uint64_t total_cycles = 0;
  std::uint64_t total_success = 0;
  std::uint64_t total_communication_failures = 0;
  std::map<std::uint8_t, std::uint64_t> errors_by_id;
  feetech_read_only::DeviceCommunication device_communication;
  std::optional<std::string> last_cycle_error;  // absent after a clean cycle
  std::optional<CycleFailure> last_failure;
  std::optional<BusSample> last_sample;
  bool calibrated = false;
  bool imu_mount_verified = false;
  std::string torque_state;
  std::optional<std::string> torque_off_pending;
  bool power_pending = false;
  std::optional<ActiveMotion> motion;
  bool policy_motion_enabled = false;
  std::uint64_t updated_at_us = 0;  // since the daemon's start instant
};

// The report as a JSON value tree; a non-finite number becomes null.
json::Value to_value(const NativeBusReport& report);

// The success response carrying the report, or -32603 with the converter's
// text.
rpc::Response bus_status_response(const rpc::Id& id, const NativeBusReport& report);

}  // namespace gaitd::commissioning
