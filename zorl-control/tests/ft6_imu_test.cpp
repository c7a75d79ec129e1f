// The IMU board's orientation filter.
#include "zorl_control/body/ft6_imu.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zorl_control::ft6 {
namespace {

using Payload = std::array<std::uint8_t, PAYLOAD_BYTES>;

// Builds a sample as the board sends it: three gyro counts in bytes 0 to 5 and the quaternion's x,
// y and z as half floats in bytes 6 to 11, low byte first. The w part is not sent.
Payload payload(std::array<std::int16_t, 3> gyro, std::array<std::uint16_t, 3> quat_bits) {
  Payload p{};
  for (std::size_t i = 0; i < 3; ++i) {
    p[2 * i] = static_cast<std::uint8_t>(gyro[i] & 0xFF);
    p[2 * i + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(gyro[i]) >> 8) & 0xFF);
    p[6 + 2 * i] = static_cast<std::uint8_t>(quat_bits[i] & 0xFF);
    p[7 + 2 * i] = static_cast<std::uint8_t>(quat_bits[i] >> 8);
  }
  return p;
}

void expect_near(const std::array<double, 3>& got, const std::array<double, 3>& want,
                 double tolerance) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

// Exponent field 14 gives a factor of 1/2 and the mantissa is 424, so the value is (1 + 424 /
// 1024) / 2.
constexpr std::uint16_t HALF_0_7071 = 0x39A8;  // 0.70703125

TEST(Ft6Half, DecodesEveryClassOfValue) {
  struct Case {
    std::uint16_t bits;
    double value;
  };
  const Case cases[] = {{0x0000, 0.0},
                        {0x3C00, 1.0},
                        {0xC000, -2.0},
                        {0x3800, 0.5},
                        {0x0001, std::ldexp(1.0, -24)},
                        {0x03FF, 1023 * std::ldexp(1.0, -24)},
                        {0x7BFF, 65504.0},
                        {0x7C00, INFINITY},
                        {0xFC00, -INFINITY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // Exact comparison is right here, because a double represents every half float without
    // rounding.
    EXPECT_EQ(half_to_double(c.bits), c.value);
  }
  EXPECT_TRUE(std::isnan(half_to_double(0x7E00)));
  // Negative zero compares equal to 0.0, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(half_to_double(0x8000)));
}

TEST(Ft6Filter, TakesOnlyUsableOrientations) {
  ImuFilter filter;
  // Three times 0.75 squared is 1.6875. That is more than 1, so no real w could complete the
  // quaternion.
  const std::uint16_t half_0_75 = 0x3A00;
  const Payload skipped[] = {
      payload({0, 0, 0}, {0, 0, 0}),                          // all zero bits
      payload({0, 0, 0}, {0x7E00, 0, 0}),                     // NaN
      payload({0, 0, 0}, {0x7C00, 0, 0}),                     // infinite
      payload({0, 0, 0}, {half_0_75, half_0_75, half_0_75}),  // longer than a unit quaternion
  };
  for (const Payload& p : skipped) {
    const io::ImuFrame frame = decode_imu_sample(filter, p);
    // A skipped sample leaves the orientation at its starting value, level, instead of passing on
    // a NaN or a zero quaternion.
    EXPECT_EQ(frame.quat, (Quat{1, 0, 0, 0}));
    EXPECT_EQ(frame.gravity, (Vec3{0, 0, -1}));
  }
  EXPECT_EQ(filter.accepted, 0u);

  // Turned a quarter about x: the world's down is the body's -y.
  io::ImuFrame frame;
  for (int i = 0; i < 3; ++i)
    frame = decode_imu_sample(filter, payload({0, 0, 0}, {HALF_0_7071, 0, 0}));
  EXPECT_EQ(filter.accepted, 3u);
  EXPECT_NEAR(frame.quat[0], std::sqrt(0.5), 1e-3);
  EXPECT_NEAR(frame.quat[1], std::sqrt(0.5), 1e-3);
  expect_near(frame.gravity, {0, -1, 0}, 1e-3);
}

TEST(Ft6Filter, MountingTurnsTheBoardIntoTheBody) {
  ImuFilter filter;
  // A quarter turn about y, in w, x, y, z order. The samples below report the same turn, so the
  // two cancel and the body reads level.
  filter.mount = {0.7071067811865476, 0.0, 0.7071067811865476, 0.0};
  // The board sitting exactly as mounted reads the body level; its x rate
  // is the body's -z rate.
  io::ImuFrame frame;
  for (int i = 0; i < 3; ++i) {
    frame = decode_imu_sample(filter, payload({1000, 0, 0}, {0, HALF_0_7071, 0}));
  }
  EXPECT_NEAR(frame.quat[0], 1.0, 1e-3);
  expect_near(frame.gravity, {0, 0, -1}, 1e-3);
  expect_near(frame.gyro, {0, 0, -1000 * GYRO_RAD_PER_COUNT}, 1e-9);
}

TEST(Ft6Filter, AThreeSampleMedianRemovesASingleSpike) {
  ImuFilter filter;
  const std::int16_t counts[] = {100, 100, 30000, 100, 100};
  // The window begins as 0, 0, 0. The first sample makes it 0, 0, 100 with median 0; the third
  // makes it 100, 100, 30000 with median 100, so the spike never shows.
  const double want[] = {0, 100, 100, 100, 100};  // the history starts at rest
  for (std::size_t i = 0; i < 5; ++i) {
    // The all-zero quaternion is skipped as an orientation, yet the gyro part of the same sample
    // is still used.
    const io::ImuFrame frame = decode_imu_sample(filter, payload({counts[i], 0, 0}, {0, 0, 0}));
    EXPECT_NEAR(frame.gyro[0], want[i] * GYRO_RAD_PER_COUNT, 1e-12) << i;
  }
}

}  // namespace
}  // namespace zorl_control::ft6
