#pragma once
// The commissioning thread's side of one bus command taken off the queue:
// checked, then carried out on the bus, started as a movement or applied to
// the calibration, and answered on the entry's reply channel (a movement's
// answer comes when it ends). A command nobody waits for any more is dropped
// unexecuted.
//
// Commissioning thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "gaitd/commissioning/bus_movement.hpp"
#include "gaitd/commissioning/bus_state.hpp"
#include "gaitd/seam/shared_state_bus_queue.hpp"
#include "zorl/clock.hpp"
#include "zorl_control/body/feetech/feetech.hpp"
#include "zorl_control/body/feetech/feetech_calibration.hpp"

namespace gaitd::commissioning {

inline constexpr std::uint64_t MIN_DURATION_MS = 500;
inline constexpr std::uint64_t MAX_DURATION_MS = 60000;

// What a command may touch; all of it belongs to the commissioning service.
struct CommandContext {
  zorl_control::feetech::FeetechPort& port;
  const LatestStatus& latest;
  zorl_control::feetech::FeetechCalibration& calibration;
  const std::filesystem::path& calibration_path;
  std::optional<Movement>& movement;
  std::span<const std::uint8_t> configured_ids;
  TorqueOffState& torque_off;
  zorl::Instant now;
};

// Whether the live calibration was replaced (after a capture or an IMU-mount
// confirmation that saved).
enum class CalibrationChange { none, replaced };

CalibrationChange execute_command(BusCommandEntry entry, const CommandContext& context);

}  // namespace gaitd::commissioning
