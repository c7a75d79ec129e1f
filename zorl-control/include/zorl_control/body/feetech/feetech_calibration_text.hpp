#pragma once
// The calibration file's text as a save writes it: the root's plain members
// first, `imu_mount_quat` over six lines, then one [[joints]] block per row,
// each after a blank line; limits that were not measured are left out. Floats
// are written in their shortest exact form without an exponent ("0.0", "-0.0",
// "nan", "-inf"), so the text reads back to an equal calibration.
//
// Pure; any thread.
#include <string>

#include "zorl_control/body/feetech/feetech_calibration.hpp"

namespace zorl_control::feetech {

std::string calibration_text(const FeetechCalibration& calibration);

}  // namespace zorl_control::feetech
