/*
 * Writes a calibration as TOML with a fixed key order, using the keys that
 * FeetechCalibration::read expects. Top-level values come first, then one table per joint.
 * FeetechCalibration::save compares the result with the bytes on disk and skips the write when
 * they match, so a change in spacing or order makes existing files differ.
 */
#include "zorl_control/body/feetech/feetech_calibration_text.hpp"

#include <records/node.hpp>

#include <cmath>
#include <string_view>

#include "gaitd_params/toml_document.hpp"

namespace zorl_control::feetech {
namespace {

std::string boolean_text(bool value) {
  return value ? "true" : "false";
}

// The editor's writer gives every NaN as "nan"; the file keeps the sign.
std::string float_text(double value) {
  if (std::isnan(value) && std::signbit(value)) return "-nan";
  return gaitd_params::edit::toml_value_text(records::Node::of_float(value));
}

// The key goes in unquoted and the value as it is, so callers pass a bare TOML key and finished
// TOML text.
void add_line(std::string& text, std::string_view key, const std::string& value) {
  text.append(key).append(" = ").append(value).push_back('\n');
}

}  // namespace

std::string calibration_text(const FeetechCalibration& calibration) {
  std::string text;
  add_line(text, "motion_enabled", boolean_text(calibration.motion_enabled));
  add_line(text, "imu_mount_verified", boolean_text(calibration.imu_mount_verified));
  text += "imu_mount_quat = [\n";
  for (const double part : calibration.imu_mount_quat) text += "    " + float_text(part) + ",\n";
  text += "]\n";
  add_line(text, "current_ma_per_count", float_text(calibration.current_ma_per_count));
  add_line(text, "units_verified", boolean_text(calibration.units_verified));
  for (const JointCalibration& joint : calibration.joints) {
    // Every key after this header belongs to the joint, so top-level keys must be written before
    // the loop.
    text += "\n[[joints]]\n";
    add_line(text, "name",
             gaitd_params::edit::toml_value_text(records::Node::of_string(joint.name)));
    add_line(text, "id", std::to_string(joint.id));
    add_line(text, "zero_raw", std::to_string(joint.zero_raw));
    add_line(text, "direction", std::to_string(joint.direction));
    add_line(text, "calibrated", boolean_text(joint.calibrated));
    // TOML has no null; a limit that is not set is left out.
    if (joint.min_rad) add_line(text, "min_rad", float_text(*joint.min_rad));
    if (joint.max_rad) add_line(text, "max_rad", float_text(*joint.max_rad));
  }
  return text;
}

}  // namespace zorl_control::feetech
