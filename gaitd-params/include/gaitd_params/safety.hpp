#pragma once
// The safety section of the parameter file: fall verdict, deadman, battery
// shutdown and the limp-fall sequence. Durations are whole milliseconds; the
// gravity-z keys are thresholds on the projected gravity's z, not angles.
#include <cstdint>

namespace gaitd_params {

struct SafetyParams {
  double fall_gravity_z = -0.5;
  std::uint64_t fall_debounce_ms = 200;
  std::uint64_t deadman_ms = 500;
  std::uint16_t gain_limp = 50;
  bool battery_empty_shutdown = true;
  bool limp_fall = false;
  double limp_fall_tilt_z = -0.9;
  double limp_fall_predict_z = -0.5;
  std::uint64_t limp_fall_lookahead_ms = 300;
  std::uint64_t limp_fall_debounce_ms = 60;
  double limp_fall_still_rate = 1.0;
  std::uint64_t limp_fall_still_ms = 200;
  std::uint64_t limp_fall_max_ms = 1500;
  std::uint64_t limp_fall_pose_ms = 600;
  std::uint16_t limp_fall_pose_gain = 160;

  bool operator==(const SafetyParams&) const = default;
};

}  // namespace gaitd_params
