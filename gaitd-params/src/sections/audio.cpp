/*
 * Turns the audio and theremin parameters into the forms their users need: a device string, an
 * optional model path and hand-tracker settings.
 */
#include "gaitd_params/audio.hpp"

#include <chrono>

#include "gaitd_params/none_value.hpp"

namespace gaitd_params {

const kinematics::HandSettings& tracker_defaults() {
  static const kinematics::HandSettings defaults = kinematics::HandSettings::defaults();
  return defaults;
}

// Truncates, so 1.9 ms gives 1; a negative duration would wrap to a huge number.
std::uint64_t whole_milliseconds(zorl::Duration d) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Appends device 0 when no comma is present: "hw:1" becomes "hw:1,0".
std::string AudioParams::pcm_device() const {
  if (device.find(',') != std::string::npos) return device;
  return device + ",0";
}

std::optional<std::filesystem::path> AudioParams::pet_model_path() const {
  // Unset means the stock model, while the none value means no model.
  if (!pet_model)
    return std::filesystem::path("/opt/robot/daemon/current") / "models/pet_detect.onnx";
  if (is_none_value(pet_model->native())) return std::nullopt;
  return *pet_model;
}

kinematics::HandSettings ThereminParams::hand_settings() const {
  kinematics::HandSettings settings;
  settings.statuses = statuses;
  settings.hold = zorl::saturating_ms(hold_ms);
  settings.near_m = near_m;
  settings.far_m = far_m;
  settings.min_zones = min_zones;
  return settings;
}

}  // namespace gaitd_params
