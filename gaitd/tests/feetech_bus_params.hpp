#pragma once
// The bus parameters of a robot on the native Feetech bus, with the text of
// a commissioned calibration file for the emulated bus's IDs 1..15.
#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>

#include "gaitd_params/bus.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace gaitd::test_params {

// Fifteen calibrated joints at IDs 1..15, limits a radian around the built-in Home.
inline std::string commissioned_text(bool motion_enabled = true) {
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

inline gaitd_params::Bus feetech_on(const std::string& port,
                                    std::optional<std::filesystem::path> calibration) {
  return gaitd_params::Bus{.protocol = gaitd_params::BusProtocol::feetech,
                           .feetech_calibration = std::move(calibration),
                           .port = port};
}

}  // namespace gaitd::test_params
