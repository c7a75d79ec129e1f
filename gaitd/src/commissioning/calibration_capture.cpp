/*
 * Builds a new calibration from a measured joint pose or a confirmed IMU mount, and puts it in
 * force. capture_calibration and confirm_imu_mount work on a copy and touch neither the live
 * calibration nor the disk. The matching finish functions save that copy and, if the save
 * succeeds, move it into live. Both paths hand back a calibration with motion_enabled off.
 */
#include "gaitd/commissioning/calibration_capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "gaitd/seam/calibration_report.hpp"

namespace gaitd::commissioning {

namespace {

using zorl_control::feetech::ENCODER_COUNTS;
using zorl_control::feetech::FeetechCalibration;

constexpr double kMaxRaw = ENCODER_COUNTS - 1;

// Encoder counts that `degrees` of joint travel adds to the zero.
double counts_for(double degrees, int direction) {
  // With 4096 counts per turn, 90 degrees gives 1024 for direction +1 and -1024 for -1.
  return degrees * direction / 360.0 * ENCODER_COUNTS;
}

bool within_encoder(double raw) { return raw >= 0.0 && raw <= kMaxRaw; }

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

zorl::Result<void> validated(const FeetechCalibration& calibration) {
  if (auto valid = calibration.validate(); !valid) {
    return zorl::fail("bus transaction failed: " + valid.error().text);
  }
  return {};
}

}  // namespace

zorl::Result<CapturedJoint> capture_calibration(const FeetechCalibration& live,
                                                const LatestStatus& latest,
                                                const rpc::BusCommand::Capture& capture) {
  const int direction = capture.direction;
  const bool finite = std::isfinite(capture.angle_deg) && std::isfinite(capture.min_deg) &&
                      std::isfinite(capture.max_deg);
  // The negated less-than refuses equal limits as well as swapped ones.
  if ((direction != -1 && direction != 1) || !finite || !(capture.min_deg < capture.max_deg) ||
      capture.angle_deg < capture.min_deg || capture.angle_deg > capture.max_deg) {
    return zorl::fail("capture needs direction -1/+1 and finite min < max containing the measured angle");
  }
  const auto status = latest.find(capture.id);
  if (status == latest.end()) return zorl::fail(fmt::format("ID {} is not a configured joint", capture.id));
  const std::int32_t position = status->second.signed_position;

  // Works back from the measurement: position 3072 at 90 degrees with direction +1 puts the zero
  // at 3072 - 1024 = 2048.
  const double zero = position - counts_for(capture.angle_deg, direction);
  if (!within_encoder(zero)) {
    return zorl::fail("calculated zero is outside 0..4095; check angle and direction");
  }

  FeetechCalibration copy = live;
  const auto joint = std::ranges::find(copy.joints, capture.id, &zorl_control::feetech::JointCalibration::id);
  if (joint == copy.joints.end()) return zorl::fail("unknown joint ID");
  joint->direction = static_cast<std::int8_t>(direction);
  joint->calibrated = true;
  // The range check above bounds the value, so the rounded zero fits in 16 bits.
  joint->zero_raw = static_cast<std::uint16_t>(std::round(zero));
  joint->min_rad = radians(capture.min_deg);
  joint->max_rad = radians(capture.max_deg);
  copy.motion_enabled = false;

  // Uses the rounded zero that will be stored. A zero of 2048 with limits -90 and 90 gives 1024
  // and 3072, which pass; a zero of 3500 with a limit of 90 gives 4524, which is refused.
  if (!within_encoder(joint->zero_raw + counts_for(capture.min_deg, direction)) ||
      !within_encoder(joint->zero_raw + counts_for(capture.max_deg, direction))) {
    return zorl::fail("joint limits cross the single-turn encoder boundary");
  }
  if (auto valid = validated(copy); !valid) return zorl::fail(valid.error());
  return CapturedJoint{std::move(copy), position};
}

BusReply finish_capture(FeetechCalibration& live, const std::filesystem::path& path,
                        CapturedJoint captured, const rpc::BusCommand::Capture& capture) {
  // Saving comes first, so a failed save leaves the live calibration as it was and memory never
  // runs ahead of the file.
  if (auto saved = captured.calibration.save(path); !saved) return zorl::fail(saved.error());
  live = std::move(captured.calibration);
  return json::Value(json::Object{{"calibration", calibration_status(live, path)},
                                  {"id", static_cast<unsigned>(capture.id)},
                                  {"known_angle_deg", capture.angle_deg},
                                  {"position_raw", captured.position_raw},
                                  {"saved", true}});
}

zorl::Result<FeetechCalibration> confirm_imu_mount(const FeetechCalibration& live, bool confirmed,
                                                   std::span<const double> mount_wxyz) {
  if (!confirmed) {
    return zorl::fail("verify-imu requires --confirmed after checking the official mounting axes");
  }
  FeetechCalibration copy = live;
  // An empty span keeps the current mount and merely marks it verified. The count is checked
  // before the copy, which has no bound of its own.
  if (!mount_wxyz.empty()) {
    if (mount_wxyz.size() != 4) return zorl::fail("mount-wxyz needs exactly four values: w,x,y,z");
    std::ranges::copy(mount_wxyz, copy.imu_mount_quat.begin());
  }
  copy.imu_mount_verified = true;
  copy.motion_enabled = false;
  return copy;
}

BusReply finish_imu_verification(FeetechCalibration& live, const std::filesystem::path& path,
                                 FeetechCalibration confirmed) {
  // Same order as in finish_capture: live changes after the save has succeeded.
  if (auto saved = confirmed.save(path); !saved) return zorl::fail(saved.error());
  live = std::move(confirmed);
  return calibration_status(live, path);
}

}  // namespace gaitd::commissioning
