#pragma once
// The calibration report: what "calibration-status" answers and what the
// native bus bring-up publishes, so an operator sees the live calibration and
// what still keeps the robot from moving.
//
// Pure; any thread.
#include <filesystem>

#include "json/value.hpp"
#include "zorl_control/body/feetech/feetech_calibration.hpp"

namespace gaitd::commissioning {

inline constexpr const char* CAPTURE_NOTE =
    "Capture uses a manually known joint angle; encoder center is not joint zero.";

// {"calibration", "calibration_path", "motion_validation" (null when motion
// is allowed, else the refusal), "note", "uncalibrated_joints"}.
json::Value calibration_status(const zorl_control::feetech::FeetechCalibration& calibration,
                               const std::filesystem::path& path);

}  // namespace gaitd::commissioning
