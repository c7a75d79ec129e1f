#pragma once
// What the monitor learns from the gamepad's motion sensor: raw samples
// scaled into g and degrees per second, the gyroscope's bias learnt while the
// pad lies still, the sample rate, and an orientation that integrates the
// gyroscope and is pulled towards gravity while the pad is still (so pitch
// and roll hold, yaw drifts).
//
// Pad frame: +X the pad's front, +Y its left, +Z up; lying level and still
// it reads +1 g on Z.
//
// One record per attached pad IMU: made fresh for an `imu_attached` report,
// fed every `imu` batch, dropped on `imu_detached`, a pad reader failure or a
// new `attached` report. Owned by the monitor's screen thread; no locking;
// nothing fails and nothing is allocated per batch.
#include <rpc/pad_report.hpp>

#include <array>
#include <cstdint>
#include <limits>

namespace gaitctl::imu_view {

struct Orientation {  // unit quaternion, pad frame to world frame
  float w = 1, x = 0, y = 0, z = 0;

  bool operator==(const Orientation&) const = default;
};

using Axes = std::array<float, 3>;  // x, y, z

struct PadImuState {
  bool has_previous = false;  // a sample has been seen
  std::uint64_t last_at_us = 0;
  // The stillness window the bias is learnt over.
  bool window_open = false;
  std::uint64_t window_start_us = 0;
  bool bias_learned = false;
  Axes gyro_bias{};  // °/s
  std::array<double, 3> window_sums{};
  Axes window_min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::infinity()};
  Axes window_max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()};
  std::uint32_t window_count = 0;
  rpc::PadImuDevice device;
  bool rate_known = false;
  float sample_rate_hz = 0;  // smoothed
  std::uint64_t samples_total = 0;
  std::uint64_t samples_dropped = 0;  // lost before the monitor's reader
  Orientation orientation;
  Axes accel_g{};                // the last sample's
  Axes gyro_dps{};               // the last sample's, bias removed once learnt
  bool has_orientation = false;  // set from gravity at the first still sample

  // The record for a newly attached IMU.
  static PadImuState fresh(rpc::PadImuDevice device);
};

// Folds one batch into the record, samples oldest first.
void ingest_imu_batch(PadImuState& imu, const rpc::PadImuBatch& batch);

struct Tilt {
  float pitch = 0, roll = 0, yaw = 0;  // degrees

  bool operator==(const Tilt&) const = default;
};
// From `orientation`, initialised or not (a fresh record reads 0, 0, 0).
Tilt tilt_degrees(const PadImuState& imu);

}  // namespace gaitctl::imu_view
