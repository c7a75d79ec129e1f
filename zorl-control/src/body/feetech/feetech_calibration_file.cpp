/*
 * Turns the TOML text of a calibration file into a FeetechCalibration. The path overload loads the
 * bytes and hands them to FeetechCalibration::read, which parses a tree and fills the struct field
 * by field; joint entries go through the ValueReader specialization. Each stage stops at the first
 * failure and returns it as an error result.
 */
#include "zorl_control/body/feetech/feetech_calibration_file.hpp"

#include <records/reader.hpp>

#include "gaitd_params/file_text.hpp"
#include "gaitd_params/toml_tree.hpp"

// Must stand before the read of "joints" below: a specialization has to be declared before its
// first use would instantiate the template.
template <>
struct records::ValueReader<zorl_control::feetech::JointCalibration> {
  static Outcome read(const Node& node, zorl_control::feetech::JointCalibration& out) {
    return read_record(
        node, {.expecting = "struct JointCalibration"},
        {required("name", out.name), required("id", out.id), required("zero_raw", out.zero_raw),
         required("direction", out.direction), optional("calibrated", out.calibrated),
         optional("min_rad", out.min_rad), optional("max_rad", out.max_rad)});
  }
};

namespace zorl_control::feetech {

zorl::Result<FeetechCalibration> FeetechCalibration::read(std::string_view text) {
  auto tree = gaitd_params::parse_toml(text);
  if (!tree) return zorl::fail(tree.error().text());
  FeetechCalibration calibration;
  // Set before the record is read; assigning it afterwards would overwrite a mount that the file
  // gives.
  calibration.imu_mount_quat = FILE_DEFAULT_IMU_MOUNT;
  auto read = records::read_record(
      *tree, {.expecting = "struct FeetechCalibration"},
      {records::optional("motion_enabled", calibration.motion_enabled),
       records::optional("imu_mount_verified", calibration.imu_mount_verified),
       records::optional("imu_mount_quat", calibration.imu_mount_quat),
       records::required("joints", calibration.joints),
       records::optional("current_ma_per_count", calibration.current_ma_per_count),
       records::optional("units_verified", calibration.units_verified)});
  if (!read) return zorl::fail(read.error().text());
  return calibration;
}

zorl::Result<FeetechCalibration> read_calibration_file(const std::filesystem::path& path) {
  const std::string shown = path.string();
  const auto text = gaitd_params::read_file_bytes(path);
  if (!text) return zorl::fail(shown + ": " + text.error().text);
  auto calibration = FeetechCalibration::read(*text);
  // The parser knows only text, so the path is added here; a read failure gets it above.
  if (!calibration) return zorl::fail(calibration.error().context(shown));
  return calibration;
}

}  // namespace zorl_control::feetech
