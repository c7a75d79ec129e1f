/*
 * Renders the servo and IMU calibration as a JSON status document. calibration_status() writes one
 * row per joint through joint_value(), gathers the names of uncalibrated joints in a list of their
 * own, and adds the outcome of check_motion_allowed().
 */
#include "gaitd/seam/calibration_report.hpp"

namespace gaitd::commissioning {
namespace {

json::Value joint_value(const zorl_control::feetech::JointCalibration& joint) {
  json::Object row{{"calibrated", joint.calibrated},
                   {"direction", static_cast<int>(joint.direction)},
                   {"id", static_cast<unsigned>(joint.id)},
                   {"name", joint.name},
                   {"zero_raw", static_cast<unsigned>(joint.zero_raw)}};
  // A limit that is not set is left out of the row rather than written as null.
  if (joint.min_rad) row.insert_or_assign("min_rad", *joint.min_rad);
  if (joint.max_rad) row.insert_or_assign("max_rad", *joint.max_rad);
  return row;
}

}  // namespace

json::Value calibration_status(const zorl_control::feetech::FeetechCalibration& calibration,
                               const std::filesystem::path& path) {
  json::Array joints;
  json::Array uncalibrated;
  for (const auto& joint : calibration.joints) {
    joints.push_back(joint_value(joint));
    // Both lists follow the order of calibration.joints; with every joint calibrated this one is
    // an empty array, not null.
    if (!joint.calibrated) uncalibrated.emplace_back(joint.name);
  }
  json::Array mount;
  for (double q : calibration.imu_mount_quat) mount.emplace_back(q);
  // Null stands for motion allowed; otherwise the field holds the text of the refusal.
  json::Value validation = nullptr;
  if (auto allowed = calibration.check_motion_allowed(); !allowed) {
    validation = allowed.error().text;
  }
  return json::Object{
      {"calibration", json::Object{{"current_ma_per_count", calibration.current_ma_per_count},
                                   {"imu_mount_quat", std::move(mount)},
                                   {"imu_mount_verified", calibration.imu_mount_verified},
                                   {"joints", std::move(joints)},
                                   {"motion_enabled", calibration.motion_enabled},
                                   {"units_verified", calibration.units_verified}}},
      {"calibration_path", path.string()},
      {"motion_validation", std::move(validation)},
      {"note", CAPTURE_NOTE},
      {"uncalibrated_joints", std::move(uncalibrated)},
  };
}

}  // namespace gaitd::commissioning
