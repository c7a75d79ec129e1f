/*
 * Turns batches of raw IMU samples into scaled readings, a learned gyro bias and an orientation,
 * all held in `PadImuState`. Each sample is scaled, offered to the bias window, corrected by the
 * bias and then integrated into a quaternion. While the acceleration is near 1 g it also gives the
 * up direction, which starts the orientation and later corrects its tilt. Gravity says nothing
 * about heading, so yaw rests on the gyro alone. Batches have to arrive in time order.
 */
#include <gaitctl/screens/pad_imu.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "pad_vectors.hpp"

namespace gaitctl::imu_view {

namespace {

// Tests only the magnitude of the acceleration, so a pad turning smoothly in place also passes;
// the spread limit below rejects uneven turning for the bias.
constexpr float kStillLowG = 0.85f, kStillHighG = 1.15f;
constexpr std::uint64_t kStillWindowUs = 500'000;
// Largest difference between the highest and lowest rate on one axis within a window, in degrees
// per second.
constexpr float kStillSpreadDps = 3.0f;
constexpr double kLongestStepS = 0.05;  // longer gaps are not integrated
// Each sample moves the shown rate by 2% of the difference: from 250, a reading of 200 gives 249.
constexpr float kRateSmoothing = 0.02f;
constexpr float kDegrees = 57.29578f;

// Order matters: a turn measured in the pad's own frame goes on the right, as in `turn`.
Orientation product(const Orientation& a, const Orientation& b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// The vector's length is the angle in radians. Near zero its direction is undefined and the
// division would fail, so the default orientation is returned.
Orientation from_rotation_vector(Vector3f v) {
  const float angle = length(v);
  if (angle < 1e-9f) return {};
  const float s = std::sin(angle / 2) / angle;
  return {std::cos(angle / 2), v.x * s, v.y * s, v.z * s};
}

// The rotation that takes the measured up direction `n` onto +Z.
Orientation from_gravity(Vector3f n) {
  const Vector3f axis{n.y, -n.x, 0};  // n × ẑ
  const float axis_length = length(axis);
  // With up along Z the cross product vanishes and gives no axis. Upright needs no turn; upside
  // down takes a half turn about X.
  if (axis_length < 1e-6f) return n.z > 0 ? Orientation{} : Orientation{0, 1, 0, 0};
  const float angle = std::atan2(axis_length, n.z);
  return from_rotation_vector({axis.x / axis_length * angle, axis.y / axis_length * angle, 0});
}

void reset_window(PadImuState& imu) {
  imu.window_open = false;
  imu.window_sums = {};
  imu.window_count = 0;
  // Opposite infinities let the first sample set both the minimum and the maximum.
  imu.window_min.fill(std::numeric_limits<float>::infinity());
  imu.window_max.fill(-std::numeric_limits<float>::infinity());
}

// Averages the raw rates over half a second of stillness. Movement or too wide a spread discards
// the whole window, so a bias comes only from an unbroken one.
void learn_bias(PadImuState& imu, bool still, std::uint64_t at_us, const Axes& rate) {
  if (!still) {
    reset_window(imu);
    return;
  }
  bool complete = false;
  if (!imu.window_open) {
    imu.window_open = true;
    imu.window_start_us = at_us;
  } else {
    // Compared before subtracting, because a timestamp that steps back would wrap to a huge span
    // and close the window early.
    complete = (at_us > imu.window_start_us ? at_us - imu.window_start_us : 0) >= kStillWindowUs;
  }
  float spread = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    imu.window_sums[i] += rate[i];
    imu.window_min[i] = std::min(imu.window_min[i], rate[i]);
    imu.window_max[i] = std::max(imu.window_max[i], rate[i]);
    spread = std::max(spread, imu.window_max[i] - imu.window_min[i]);
  }
  ++imu.window_count;
  if (spread > kStillSpreadDps) {
    reset_window(imu);
  } else if (complete && imu.window_count > 0) {
    for (std::size_t i = 0; i < 3; ++i) {
      const auto mean = static_cast<float>(imu.window_sums[i] / imu.window_count);
      // The first window sets the bias; later ones move it halfway, so 1.0 followed by a mean of
      // 2.0 gives 1.5.
      imu.gyro_bias[i] = imu.bias_learned ? (imu.gyro_bias[i] + mean) / 2 : mean;
    }
    imu.bias_learned = true;
    reset_window(imu);
  }
}

void turn(PadImuState& imu, bool still, double dt, Vector3f n, const Axes& rates) {
  const auto step = static_cast<float>(std::numbers::pi / 180.0 * dt);
  Orientation p = product(
      imu.orientation, from_rotation_vector({rates[0] * step, rates[1] * step, rates[2] * step}));
  if (still) {
    // World up seen in the pad frame, pulled towards the measured up.
    const Vector3f up{2 * (p.x * p.z - p.w * p.y), 2 * (p.w * p.x + p.y * p.z),
                      p.w * p.w - p.x * p.x - p.y * p.y + p.z * p.z};
    // The cross product is the axis that turns the estimate towards the measurement, and it
    // shrinks to zero as they agree.
    const Vector3f c = cross(n, up);
    // Scaled by time so that the pull does not depend on the sample rate: a 4 ms step corrects by
    // 0.008 of the error.
    const auto gain = static_cast<float>(2 * dt);
    p = product(p, from_rotation_vector({c.x * gain, c.y * gain, c.z * gain}));
  }
  // Rounding slowly changes the length over many products, and only a unit quaternion is a pure
  // rotation.
  const float length = std::sqrt(p.w * p.w + p.x * p.x + p.y * p.y + p.z * p.z);
  imu.orientation = length < 1e-9f
                        ? Orientation{}
                        : Orientation{p.w / length, p.x / length, p.y / length, p.z / length};
}

}  // namespace

PadImuState PadImuState::fresh(rpc::PadImuDevice device) {
  PadImuState imu;
  imu.device = std::move(device);
  return imu;
}

void ingest_imu_batch(PadImuState& imu, const rpc::PadImuBatch& batch) {
  // Counted before the early return, so losses reported with an empty batch are not missed.
  imu.samples_dropped += batch.socket_dropped;
  if (batch.samples.empty()) return;
  const float accel_scale = imu.device.accel_per_g > 0 ? 1.0f / imu.device.accel_per_g : 1.0f;
  const float gyro_scale = imu.device.gyro_per_dps > 0 ? 1.0f / imu.device.gyro_per_dps : 1.0f;
  // Carries the last timestamp over from the previous batch, so the step between batches is
  // integrated too.
  std::optional<std::uint64_t> previous_at;
  if (imu.has_previous) previous_at = imu.last_at_us;
  Axes accel{}, rates{};
  for (const rpc::PadImuSample& sample : batch.samples) {
    Axes raw_rate{};
    for (std::size_t i = 0; i < 3; ++i) {
      accel[i] = static_cast<float>(sample.accel[i]) * accel_scale;
      raw_rate[i] = static_cast<float>(sample.gyro[i]) * gyro_scale;
    }
    const Vector3f a{accel[0], accel[1], accel[2]};
    const float g = length(a);
    const bool still = g >= kStillLowG && g <= kStillHighG;
    // Must get the uncorrected rate; with the bias already removed, the window would measure only
    // what is left of it.
    learn_bias(imu, still, sample.at_us, raw_rate);

    double dt = 0;
    // Repeated or backward timestamps leave dt at 0, and the sample is then not integrated.
    if (previous_at && sample.at_us > *previous_at)
      dt = static_cast<double>(sample.at_us - *previous_at) * 1e-6;
    previous_at = sample.at_us;
    const bool usable_step = dt > 0 && dt <= kLongestStepS;
    if (usable_step) {
      const auto rate = static_cast<float>(1.0 / dt);
      imu.sample_rate_hz =
          imu.rate_known ? imu.sample_rate_hz + (rate - imu.sample_rate_hz) * kRateSmoothing : rate;
      imu.rate_known = true;
    }
    for (std::size_t i = 0; i < 3; ++i)
      rates[i] = imu.bias_learned ? raw_rate[i] - imu.gyro_bias[i] : raw_rate[i];

    const Vector3f n =
        still ? Vector3f{a.x / g, a.y / g, a.z / g} : Vector3f{};  // only read while still
    // Integration waits for the first still sample, since without gravity there is no starting
    // tilt.
    if (!imu.has_orientation) {
      if (still) {
        imu.orientation = from_gravity(n);
        imu.has_orientation = true;
      }
    } else if (usable_step) {
      turn(imu, still, dt, n, rates);
    }
  }
  imu.accel_g = accel;
  imu.gyro_dps = rates;
  imu.samples_total += batch.samples.size();
  imu.has_previous = true;
  imu.last_at_us = batch.samples.back().at_us;
}

Tilt tilt_degrees(const PadImuState& imu) {
  const auto& [w, x, y, z] = imu.orientation;
  // Rounding can push the value just past 1, where asin gives NaN; hence the clamp.
  const float pitch = std::asin(std::clamp(2 * (w * y - x * z), -1.0f, 1.0f));
  const float roll = std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y));
  const float yaw = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
  return {pitch * kDegrees, roll * kDegrees, yaw * kDegrees};
}

}  // namespace gaitctl::imu_view
