#pragma once
// The robot behind the emulated Feetech bus: the text of a commissioned
// calibration file for its fifteen joint servos at IDs 1..15, and its IMU
// board lying upright, for programs that bring a body up on the emulator
// (they link zorl_control).
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>

#include "testing/feetech_emulator.hpp"

#include "zorl_control/body/io.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace testing {

// Fifteen calibrated joints at IDs 1..15, limits a radian around the built-in Home.
inline std::string commissioned_calibration_text(bool motion_enabled = true) {
  namespace io = zorl_control::io;
  std::string text = fmt::format(
      "motion_enabled = {}\nimu_mount_verified = true\nimu_mount_quat = [1.0, 0.0, 0.0, 0.0]\n",
      motion_enabled);
  for (std::size_t i = 0; i < io::JOINT_COUNT; ++i) {
    const double home = zorl_control::deployment::DEFAULT_HOME[i];
    text += fmt::format(
        "[[joints]]\nname = \"{}\"\nid = {}\nzero_raw = 2048\ndirection = 1\ncalibrated = true\n"
        "min_rad = {}\nmax_rad = {}\n",
        io::JOINT_NAMES[i], i + 1, home - 1.0, home + 1.0);
  }
  return text;
}

// The IMU board's gravity reading upright, so that its orientation filter
// converges.
inline void stand_imu_upright(FeetechEmulator& emulator) {
  const std::array<std::uint8_t, 6> upright = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80};
  emulator.set_registers(FeetechEmulator::IMU_ID, 62, upright);
}

}  // namespace testing
