#pragma once
// What the native Feetech bus needs to know about each joint before it reads
// or moves it: bus ID, encoder zero, turning sense and travel limits, and the
// conversions between encoder counts and joint angles.
//
// Plain data with its rules. Every function but `save` is pure; failures
// are display texts.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorl/error.hpp"
#include "zorl_control/deployment/deployment_home.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::feetech {

inline constexpr int ENCODER_COUNTS = 4096;  // one turn, counts 0..4095

struct JointCalibration {
  std::string name;
  std::uint8_t id = 0;
  std::uint16_t zero_raw = 2048;
  std::int8_t direction = 1;
  bool calibrated = false;
  std::optional<double> min_rad;
  std::optional<double> max_rad;

  bool operator==(const JointCalibration&) const = default;
};

struct FeetechCalibration {
  std::vector<JointCalibration> joints;                      // JOINT_NAMES order
  std::array<double, 4> imu_mount_quat{1.0, 0.0, 0.0, 0.0};  // w, x, y, z
  double current_ma_per_count = 0.0;
  bool motion_enabled = false;
  bool imu_mount_verified = false;
  bool units_verified = false;

  // The first broken rule; the limits must hold the official Home pose.
  zorl::Result<void> validate(const io::Joints& home = deployment::home_pose()) const;
  // `validate`, then whether commissioning allows motion.
  zorl::Result<void> check_motion_allowed(const io::Joints& home = deployment::home_pose()) const;
  // The calibration file's TOML text; members in any order and form, the
  // rules of `validate` not applied. Defined in feetech_calibration_file.cpp.
  static zorl::Result<FeetechCalibration> read(std::string_view text);
  // What commissioning starts from: nothing measured yet.
  static FeetechCalibration uncalibrated(std::span<const std::uint8_t, io::JOINT_COUNT> ids);

  // Validates, then writes the file as `calibration_text` (feetech_calibration_text.hpp)
  // lays it out, keeping the bytes it replaces in "<name>.previous.toml" and the
  // new text in "<name>.saved.toml"; the missing directories are created. Text
  // equal to the file writes nothing. Each of the three goes through a temporary
  // "<name>.toml.tmp.<pid>" beside it, created exclusively, flushed and renamed
  // over it, then the directory is flushed: a reader sees the old file or the new.
  //
  // Fails, the file as it was, with "bus transaction failed: {rule}" (nothing
  // written), "cannot create {dir}: {error}", "cannot read {path}: {error}" when
  // the file exists but cannot be read, or "cannot save {target}: {error}" (a
  // stale temporary of this process is removed with that failure). Once the file
  // is replaced the save has succeeded: a saved copy that cannot be written is
  // only a warning. Blocks on storage; one save at a time per file.
  // Defined in feetech_calibration_save.cpp.
  zorl::Result<void> save(const std::filesystem::path& path) const;

  bool operator==(const FeetechCalibration&) const = default;
};

// The joint angle of a signed encoder count; NaN for an uncalibrated joint.
double angle_from_raw(const JointCalibration& joint, std::int32_t signed_count);

struct GoalCount {
  std::uint16_t count = 0;
  bool clamped = false;  // the target lay outside the limits
};

// The encoder count to command for `target`, clamped into the limits.
zorl::Result<GoalCount> raw_from_target(const JointCalibration& joint, double target);

}  // namespace zorl_control::feetech
