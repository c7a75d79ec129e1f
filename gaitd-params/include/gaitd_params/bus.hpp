#pragma once
// The servo-bus, control-loop and update-gate sections of the parameter file.
// Plain values: a default-constructed record holds every key's default.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace gaitd_params {

enum class BusProtocol { dynamixel, feetech };

// [bus]: which servo driver runs the joints, and on which device.
struct Bus {
  BusProtocol protocol = BusProtocol::dynamixel;
  // Loaded by the native Feetech bus at bring-up; no fallback when unset.
  std::optional<std::filesystem::path> feetech_calibration{};
  std::string port = "/dev/ttyS2";
  // Dynamixel only: group reads use Fast Sync Read.
  bool fast_sync_read = true;

  bool operator==(const Bus&) const = default;
};

// [control]: the loop rate and the smoothing of commanded targets.
struct Control {
  // Ticks per second; loading accepts 1 to 1000.
  std::uint32_t hz = 50;
  double cmd_alpha = 0.2;
  double head_alpha = 0.2;
  bool publish_velocity_and_load = true;

  bool operator==(const Control&) const = default;
};

// [update_gate]: the thresholds past which the daemon reports itself unhealthy.
struct UpdateGate {
  double min_achieved_hz = 45.0;
  std::uint32_t stall_periods = 25;
  std::uint32_t max_consecutive_errors = 10;

  bool operator==(const UpdateGate&) const = default;
};

}  // namespace gaitd_params
