#pragma once
// The orientation filter of the IMU board's 12-byte payload: three signed
// 16-bit gyro counts (0.0175 °/s each), then the orientation quaternion's x, y
// and z as half-precision floats, all little-endian. Both servo buses feed
// their IMU board's payload through it.
//
// A filter value belongs to one bus and its thread.
#include <array>
#include <cstdint>
#include <span>

#include "zorl_control/body/io.hpp"

namespace zorl_control::ft6 {

using Quat = std::array<double, 4>;  // w, x, y, z
using Vec3 = std::array<double, 3>;

inline constexpr std::size_t PAYLOAD_BYTES = 12;
inline constexpr double GYRO_RAD_PER_COUNT = 0.0003054326190990077;

struct ImuFilter {
  Quat mount{1.0, 0.0, 0.0, 0.0};  // how the board sits in the body
  Quat orientation{1.0, 0.0, 0.0, 0.0};
  std::uint32_t accepted = 0;  // orientation samples taken, saturating
  // The two previous raw values, oldest first, for the three-sample median.
  std::array<Vec3, 2> gyro_history{};
  std::array<Vec3, 2> gravity_history{{{0.0, 0.0, -1.0}, {0.0, 0.0, -1.0}}};
};

// IEEE 754 half precision, subnormals, infinities and NaN included.
double half_to_double(std::uint16_t bits);

// One payload: updates the orientation when the sample is usable and returns
// the smoothed gyro and gravity with the current orientation.
io::ImuFrame decode_imu_sample(ImuFilter& filter,
                               std::span<const std::uint8_t, PAYLOAD_BYTES> payload);

}  // namespace zorl_control::ft6
