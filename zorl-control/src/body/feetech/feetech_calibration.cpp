/*
 * Checks the joint and IMU calibration and converts between encoder counts and joint angles.
 * validate accepts a configuration that is not yet calibrated, while check_motion_allowed also
 * demands everything needed to move. raw_from_target repeats the limit checks, so it does not
 * depend on validate having run.
 */
#include "zorl_control/body/feetech/feetech_calibration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zorl_control::feetech {

namespace {

constexpr double kRadPerCount = 2.0 * std::numbers::pi / ENCODER_COUNTS;

// These IDs belong to the IMU (200) and the bus itself (254 is broadcast), so no joint may use
// them.
bool reserved_id(std::uint8_t id) {
  return id == 200 || id == 254 || id == 255;
}

// round(angle × direction / step + zero), halves away from zero.
double count_of(const JointCalibration& joint, double angle) {
  // With zero 2048 and direction -1, an angle of +π/2 lands a quarter turn below 2048.
  return std::round(angle * joint.direction / kRadPerCount + joint.zero_raw);
}

bool in_encoder_range(double count) {
  return std::isfinite(count) && count >= 0.0 && count <= ENCODER_COUNTS - 1;
}

// all_of is true for an empty list, so the number of joints must be checked first; both callers do
// that through validate.
bool motion_requirements_hold(const FeetechCalibration& calibration) {
  return calibration.imu_mount_verified &&
         std::ranges::all_of(calibration.joints, [](const JointCalibration& joint) {
           return joint.calibrated && joint.min_rad && joint.max_rad;
         });
}

// seen is shared across the calls for all joints, which is how a repeated ID is found. The name
// must match the position in the list, because other code addresses joints by index.
zorl::Result<void> validate_joint(const JointCalibration& joint, std::size_t index,
                                  std::array<bool, 256>& seen, double home_angle) {
  const std::string_view expected = io::JOINT_NAMES[index];
  if (joint.name != expected || reserved_id(joint.id) || seen[joint.id] || joint.zero_raw > 4095 ||
      (joint.direction != 1 && joint.direction != -1)) {
    return zorl::fail(
        fmt::format("invalid Feetech joint mapping at index {} ({})", index, expected));
  }
  seen[joint.id] = true;
  // An uncalibrated joint may have no limits at all. A single limit, or a calibrated joint lacking
  // one, fails below.
  if (!joint.min_rad && !joint.max_rad && !joint.calibrated) return {};
  if (!joint.min_rad || !joint.max_rad || !std::isfinite(*joint.min_rad) ||
      !std::isfinite(*joint.max_rad) || !(*joint.min_rad < *joint.max_rad)) {
    return zorl::fail(fmt::format("{}: complete finite min_rad/max_rad required", joint.name));
  }
  // Checking both ends is enough, since the conversion is linear and every angle between them
  // gives a count between theirs.
  if (!in_encoder_range(count_of(joint, *joint.min_rad)) ||
      !in_encoder_range(count_of(joint, *joint.max_rad))) {
    return zorl::fail(
        fmt::format("{}: calibrated limits cross the single-turn encoder boundary", joint.name));
  }
  if (home_angle < *joint.min_rad || home_angle > *joint.max_rad) {
    return zorl::fail(
        fmt::format("{}: limits exclude official home angle {}", joint.name, home_angle));
  }
  return {};
}

constexpr const char* kMotionRequirements =
    "motion requires all 15 calibrated joints, measured limits and verified IMU mounting";

}  // namespace

zorl::Result<void> FeetechCalibration::validate(const io::Joints& home) const {
  const auto& q = imu_mount_quat;
  // This is the squared length, which is 1 exactly when the length is 1, so no root is needed.
  const double norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (!std::ranges::all_of(q, [](double v) { return std::isfinite(v); }) ||
      !(std::abs(norm - 1.0) <= 1e-6)) {
    return zorl::fail("IMU mounting quaternion must be finite unit length [w,x,y,z]");
  }
  if (units_verified && !(std::isfinite(current_ma_per_count) && current_ma_per_count > 0.0)) {
    return zorl::fail("verified ZO1910 current scale must be positive and finite");
  }
  if (joints.size() != io::JOINT_COUNT) {
    return zorl::fail("Feetech configuration requires all 15 joints in official policy order");
  }
  std::array<bool, 256> seen{};
  for (std::size_t i = 0; i < joints.size(); ++i) {
    if (auto ok = validate_joint(joints[i], i, seen, home[i]); !ok) return ok;
  }
  if (motion_enabled && !motion_requirements_hold(*this)) return zorl::fail(kMotionRequirements);
  return {};
}

// Runs the full validation first, so a faulty configuration is reported as such before the
// disabled motion flag is.
zorl::Result<void> FeetechCalibration::check_motion_allowed(const io::Joints& home) const {
  if (auto ok = validate(home); !ok) return ok;
  if (!motion_enabled)
    return zorl::fail("Feetech motion_enabled is false; complete commissioning first");
  if (!motion_requirements_hold(*this)) return zorl::fail(kMotionRequirements);
  return {};
}

FeetechCalibration FeetechCalibration::uncalibrated(
    std::span<const std::uint8_t, io::JOINT_COUNT> ids) {
  FeetechCalibration calibration;
  for (std::size_t i = 0; i < io::JOINT_COUNT; ++i) {
    JointCalibration& joint = calibration.joints.emplace_back();
    joint.name = io::JOINT_NAMES[i];
    joint.id = ids[i];
  }
  // A rotation of 90° about the y axis, in w, x, y, z order. Its squares add up to 0.5 + 0.5 = 1,
  // as validate requires.
  calibration.imu_mount_quat = {0.7071067811865476, 0.0, 0.7071067811865476, 0.0};
  return calibration;
}

// The inverse of count_of, apart from rounding; direction is 1 or -1, so multiplying by it again
// undoes it. An uncalibrated joint gives NaN, which cannot be mistaken for a real angle.
double angle_from_raw(const JointCalibration& joint, std::int32_t signed_count) {
  if (!joint.calibrated) return std::numeric_limits<double>::quiet_NaN();
  return (signed_count - static_cast<double>(joint.zero_raw)) * kRadPerCount * joint.direction;
}

zorl::Result<GoalCount> raw_from_target(const JointCalibration& joint, double target) {
  if (!std::isfinite(target) || !joint.calibrated) {
    return zorl::fail(
        fmt::format("{}: target requires a calibrated joint and finite angle", joint.name));
  }
  if (!joint.min_rad || !joint.max_rad) {
    return zorl::fail(fmt::format("{}: joint limits missing", joint.name));
  }
  // Must come before std::clamp, whose behavior is undefined when the lower limit exceeds the
  // upper.
  if (!std::isfinite(*joint.min_rad) || !std::isfinite(*joint.max_rad) ||
      !(*joint.min_rad < *joint.max_rad)) {
    return zorl::fail(fmt::format("{}: invalid joint limits", joint.name));
  }
  const double clamped = std::clamp(target, *joint.min_rad, *joint.max_rad);
  const double count = count_of(joint, clamped);
  if (!in_encoder_range(count)) {
    return zorl::fail(fmt::format("{}: target outside single-turn encoder range", joint.name));
  }
  // The range check above makes the narrowing cast valid. With limits -0.5 and 0.5, a target of
  // 0.8 yields the count for 0.5 and a true flag, which tells the caller that the target was
  // changed.
  return GoalCount{static_cast<std::uint16_t>(count), clamped != target};
}

}  // namespace zorl_control::feetech
