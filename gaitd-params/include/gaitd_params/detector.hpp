#pragma once
// Two sections that this system only carries: the camera daemon's robot
// detector, and the gamepad-IMU head control.
#include <filesystem>
#include <optional>

namespace gaitd_params {

// [zorl_detector], also read under the name [detect].
struct ZorlDetectorParams {
  bool enabled = false;
  // Unset: the release's model.
  std::optional<std::filesystem::path> model{};
  double hz = 2.0;
  // On the model's own output scale; kept as the nearest 32-bit float.
  float threshold = 0.35f;

  bool operator==(const ZorlDetectorParams&) const = default;
};

// [pad_imu_head_control], also read under the name [imu_head].
struct PadImuHeadControlParams {
  bool enabled = false;
  double gain = 1.0;  // head radians per pad radian

  bool operator==(const PadImuHeadControlParams&) const = default;
};

}  // namespace gaitd_params
