#pragma once
// Reading the calibration file from disk for the native Feetech bus.
//
// Reads only, never writes; any thread. A failure's text starts with the
// file's path and ": ", so an operator sees which file to fix.
#include <array>
#include <filesystem>

#include "zorl/error.hpp"
#include "zorl_control/body/feetech/feetech_calibration.hpp"

namespace zorl_control::feetech {

// The mounting a file without `imu_mount_quat` describes: a quarter turn about y.
inline constexpr std::array<double, 4> FILE_DEFAULT_IMU_MOUNT{0.7071067811865476, 0.0,
                                                              0.7071067811865476, 0.0};

zorl::Result<FeetechCalibration> read_calibration_file(const std::filesystem::path& path);

}  // namespace zorl_control::feetech
