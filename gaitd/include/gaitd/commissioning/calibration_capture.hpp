#pragma once
// The two calibration changes an operator makes during commissioning: a
// capture, which turns a joint held at a known angle into its zero and
// limits, and the IMU-mount confirmation. Both clear `motion_enabled`; both
// save the file before the change goes live, and a refusal or failed save
// leaves the live calibration as it was.
//
// The checks are pure; the `finish_*` steps write the calibration file (they
// block on storage). Commissioning thread only.
#include <cstdint>
#include <filesystem>
#include <span>

#include "gaitd/commissioning/bus_state.hpp"
#include "gaitd/seam/shared_state_bus_queue.hpp"
#include "rpc/bus_command.hpp"
#include "zorl/error.hpp"
#include "zorl_control/body/feetech/feetech_calibration.hpp"

namespace gaitd::commissioning {

struct CapturedJoint {
  zorl_control::feetech::FeetechCalibration calibration;  // the live one with the joint captured
  std::int32_t position_raw = 0;                          // the joint's measured position
};

// The first failed check's text: "capture needs direction -1/+1 and finite
// min < max containing the measured angle", "ID {id} is not a configured
// joint", "calculated zero is outside 0..4095; check angle and direction",
// "unknown joint ID", "joint limits cross the single-turn encoder boundary",
// or the calibration rule the result breaks.
zorl::Result<CapturedJoint> capture_calibration(
    const zorl_control::feetech::FeetechCalibration& live, const LatestStatus& latest,
    const rpc::BusCommand::Capture& capture);

// Saves the captured calibration and makes it live; answers {"calibration",
// "id", "known_angle_deg", "position_raw", "saved": true} or the save's error.
BusReply finish_capture(zorl_control::feetech::FeetechCalibration& live,
                        const std::filesystem::path& path, CapturedJoint captured,
                        const rpc::BusCommand::Capture& capture);

// The live calibration with the mount confirmed (and replaced by `mount_wxyz`
// unless it is empty): "verify-imu requires --confirmed after checking the
// official mounting axes" or "mount-wxyz needs exactly four values: w,x,y,z".
zorl::Result<zorl_control::feetech::FeetechCalibration> confirm_imu_mount(
    const zorl_control::feetech::FeetechCalibration& live, bool confirmed,
    std::span<const double> mount_wxyz);

// Saves the confirmed calibration and makes it live; answers its calibration
// report, or the save's error.
BusReply finish_imu_verification(zorl_control::feetech::FeetechCalibration& live,
                                 const std::filesystem::path& path,
                                 zorl_control::feetech::FeetechCalibration confirmed);

}  // namespace gaitd::commissioning
