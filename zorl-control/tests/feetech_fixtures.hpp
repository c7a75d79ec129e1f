#pragma once
// A commissioned calibration for tests: IDs 1..15, zero at count 2048, limits
// one radian either side of the default Home.
#include "zorl_control/deployment_home.hpp"
#include "zorl_control/feetech_calibration.hpp"

namespace zorl_control::feetech::fixtures {

inline FeetechCalibration commissioned() {
  FeetechCalibration calibration;
  for (std::size_t i = 0; i < io::JOINT_COUNT; ++i) {
    const double home = deployment::DEFAULT_HOME[i];
    calibration.joints.push_back(JointCalibration{.name = std::string(io::JOINT_NAMES[i]),
                                                  .id = static_cast<std::uint8_t>(i + 1),
                                                  .zero_raw = 2048,
                                                  .direction = 1,
                                                  .calibrated = true,
                                                  .min_rad = home - 1.0,
                                                  .max_rad = home + 1.0});
  }
  calibration.current_ma_per_count = 6.5;
  calibration.motion_enabled = true;
  calibration.imu_mount_verified = true;
  calibration.units_verified = true;
  return calibration;
}

}  // namespace zorl_control::feetech::fixtures
