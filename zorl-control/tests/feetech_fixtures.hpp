#pragma once
// Fixtures of the native Feetech bus tests: a commissioned calibration, and a
// bus on an emulated bus whose clock stands still unless a silent servo or
// the test moves it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "testing/feetech_emulator.hpp"
#include "testing/feetech_robot.hpp"
#include "zorl_control/deployment/deployment_home.hpp"
#include "zorl_control/body/feetech/feetech_bus.hpp"
#include "zorl_control/body/feetech/feetech_calibration.hpp"

namespace zorl_control::feetech::fixtures {

// IDs 1..15, zero at count 2048, limits one radian either side of the default
// Home.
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

inline testing::FeetechEmulatorOptions standing_clock() {
  testing::FeetechEmulatorOptions options;
  options.echo = false;  // an echo costs discarded bytes, which refuse partial replies
  options.slowdown = 0;
  return options;
}

struct BusRig {
  explicit BusRig(FeetechCalibration calibration = commissioned(),
                  TemporaryP temporary_p = deployment::firmware_position_gain)
      : emulator(standing_clock()),
        bus(make(emulator, std::move(calibration), std::move(temporary_p))) {
    // A partial cycle ends exactly at its 20 ms deadline.
    emulator.set_skip_after_silence(std::chrono::milliseconds(20));
  }

  static FeetechBus make(const testing::FeetechEmulator& emulator, FeetechCalibration calibration,
                         TemporaryP temporary_p) {
    auto port = open_port(emulator.path(), emulator.clock());
    EXPECT_TRUE(port) << port.error().text();
    auto bus = FeetechBus::create(std::move(*port), std::move(calibration), std::move(temporary_p));
    EXPECT_TRUE(bus) << bus.error().text();
    return std::move(*bus);
  }

  io::SensorFrame cycle() {
    auto frame = bus.read();
    EXPECT_TRUE(frame) << frame.error().text();
    return frame ? *frame : io::SensorFrame{};
  }

  std::string failing_cycle() {
    auto frame = bus.read();
    EXPECT_FALSE(frame);
    return frame ? std::string() : frame.error().text();
  }

  // An IMU that gives an orientation (x = y = z = -0.0: upright) and enough
  // cycles for the filter to trust it.
  void converge() {
    testing::stand_imu_upright(emulator);
    for (int i = 0; i < 25; ++i) cycle();
    EXPECT_TRUE(bus.imu_converged());
  }

  testing::FeetechEmulator emulator;
  FeetechBus bus;
};

}  // namespace zorl_control::feetech::fixtures
