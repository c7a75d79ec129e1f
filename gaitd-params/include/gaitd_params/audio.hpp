#pragma once
// The sound and sensor sections: [audio], [theremin], [head_imu], [chorale],
// with the values the control loop derives from them when it starts. The
// derived values read only the record and cannot fail.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kinematics/hand_settings.hpp"

namespace gaitd_params {

struct AudioParams {
  bool enabled = true;
  // Playback uses it as written; capture uses pcm_device().
  std::string device = "plughw:aic3104";
  std::filesystem::path bank = "/var/lib/robot/sounds";
  bool greet = true;
  // Only an explicit true switches petting detection on.
  std::optional<bool> pet_detect{};
  // Unset: the release's copy; "none" in any case: no model.
  std::optional<std::filesystem::path> pet_model{};
  float pet_enter_threshold = 0.95f;
  float pet_exit_threshold = 0.85f;

  static AudioParams defaults() { return AudioParams{}; }

  // The capture device: `device` as it is when it names a subdevice (holds a
  // comma), else `device` followed by ",0".
  std::string pcm_device() const;
  // The petting model to use, or nothing when it is switched off. Does not look
  // at the file system.
  std::optional<std::filesystem::path> pet_model_path() const;

  bool operator==(const AudioParams&) const = default;
};

// The hand tracker's own defaults, which [theremin] mirrors.
const kinematics::HandSettings& tracker_defaults();
// A non-negative duration in whole milliseconds, rounded down.
std::uint64_t whole_milliseconds(zorl::Duration d);

// [theremin]: the instrument and the hand tracker behind it. The tracker's
// keys take their defaults from kinematics::HandSettings, so both agree.
struct ThereminParams {
  bool enabled = false;
  std::filesystem::path socket = "/run/rangerd/tof.sock";
  double near_m = tracker_defaults().near_m;
  double far_m = tracker_defaults().far_m;
  std::uint64_t min_zones = tracker_defaults().min_zones;
  std::vector<std::uint8_t> statuses = tracker_defaults().statuses;
  std::uint64_t hold_ms = whole_milliseconds(tracker_defaults().hold);

  static ThereminParams defaults() { return ThereminParams{}; }

  // The tracker's settings: the four shared keys copied, hold_ms as a duration.
  kinematics::HandSettings hand_settings() const;

  bool operator==(const ThereminParams&) const = default;
};

struct HeadImuParams {
  bool enabled = false;

  bool operator==(const HeadImuParams&) const = default;
};

struct ChoraleParams {
  bool accept = false;

  bool operator==(const ChoraleParams&) const = default;
};

}  // namespace gaitd_params
