/*
 * Decodes an IMU payload into angular rate, gravity direction and orientation in the frame given
 * by the filter's mount rotation. The orientation is updated first, because gravity is derived
 * from it, and a rejected one leaves the previous value in use. Rate and gravity then pass through
 * a three-sample median whose history lives in the filter, so samples must be decoded in order,
 * with one filter per sensor.
 */
#include "zorl_control/body/ft6_imu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorl_control::ft6 {

namespace {

Quat multiply(const Quat& a, const Quat& b) {
  return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
          a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
          a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
          a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

Quat conjugate(const Quat& q) {
  return {q[0], -q[1], -q[2], -q[3]};
}

// q ⊗ v ⊗ conjugate(q) for the pure quaternion v.
Vec3 rotate(const Quat& q, const Vec3& v) {
  const Quat r = multiply(multiply(q, {0.0, v[0], v[1], v[2]}), conjugate(q));
  return {r[1], r[2], r[3]};
}

// Low byte first: 0x34, 0x12 gives 0x1234.
std::uint16_t u16(std::span<const std::uint8_t, PAYLOAD_BYTES> p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

double median(double a, double b, double c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Only x, y and z are sent as half floats; w is rebuilt as the non-negative root that gives unit
// length, so (0.6, 0, 0) yields w = 0.8. Rejected samples do not raise the accepted count.
void take_orientation(ImuFilter& filter, std::span<const std::uint8_t, PAYLOAD_BYTES> payload) {
  const std::array<std::uint16_t, 3> bits = {u16(payload, 6), u16(payload, 8), u16(payload, 10)};
  if (bits[0] == 0 && bits[1] == 0 && bits[2] == 0) return;
  const double x = half_to_double(bits[0]);
  const double y = half_to_double(bits[1]);
  const double z = half_to_double(bits[2]);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
  const double squares = x * x + y * y + z * z;
  // Rounding may push the sum slightly above 1; up to 1.02 is tolerated, and the max below keeps
  // the root real.
  if (squares > 1.02) return;
  const Quat q =
      multiply({std::sqrt(std::max(0.0, 1.0 - squares)), x, y, z}, conjugate(filter.mount));
  const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (norm <= 0.5) return;
  filter.orientation = {q[0] / norm, q[1] / norm, q[2] / norm, q[3] / norm};
  if (filter.accepted < std::numeric_limits<std::uint32_t>::max()) ++filter.accepted;
}

// A spike in one sample never gets through: 1, 9, 1 gives 1. The price is that a lasting change
// shows one sample late.
Vec3 smooth(std::array<Vec3, 2>& history, const Vec3& now) {
  Vec3 out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = median(history[0][i], history[1][i], now[i]);
  history = {history[1], now};
  return out;
}

}  // namespace

double half_to_double(std::uint16_t bits) {
  const int sign = (bits & 0x8000) ? -1 : 1;
  const int exponent = (bits >> 10) & 0x1F;
  const int mantissa = bits & 0x3FF;
  if (exponent == 0) return sign * std::ldexp(mantissa, -24);
  if (exponent == 0x1F) {
    return mantissa == 0 ? sign * std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::quiet_NaN();
  }
  // The hidden leading bit is the 1024: 0x3C00 has exponent 15 and mantissa 0, giving 1024 × 2^-10
  // = 1.
  return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

io::ImuFrame decode_imu_sample(ImuFilter& filter,
                               std::span<const std::uint8_t, PAYLOAD_BYTES> payload) {
  take_orientation(filter, payload);

  const Quat& o = filter.orientation;
  // The inverse rotation brings world down (0, 0, -1) into the body frame.
  const Quat down = multiply(multiply(conjugate(o), {0.0, 0.0, 0.0, -1.0}), o);
  Vec3 gravity{down[1], down[2], down[3]};
  const double length = std::hypot(gravity[0], gravity[1], gravity[2]);
  // Too short a vector has no usable direction, so upright is assumed rather than dividing by
  // almost zero.
  gravity = length > 0.1 ? Vec3{gravity[0] / length, gravity[1] / length, gravity[2] / length}
                         : Vec3{0.0, 0.0, -1.0};

  Vec3 gyro{};
  for (std::size_t i = 0; i < 3; ++i) {
    gyro[i] = static_cast<std::int16_t>(u16(payload, 2 * i)) * GYRO_RAD_PER_COUNT;
  }
  gyro = rotate(filter.mount, gyro);

  return io::ImuFrame{smooth(filter.gyro_history, gyro), smooth(filter.gravity_history, gravity),
                      filter.orientation};
}

}  // namespace zorl_control::ft6
