#include <gaitctl/screens/pad_imu.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using gaitctl::imu_view::Orientation;
using gaitctl::imu_view::PadImuState;

constexpr std::int32_t kPerG = 1000;
constexpr std::int32_t kPerDps = 10;

PadImuState fresh_imu(std::int32_t accel_per_g = kPerG, std::int32_t gyro_per_dps = kPerDps) {
  return PadImuState::fresh({"Pad Motion Sensors", "/dev/input/event7", accel_per_g, gyro_per_dps,
                             8 * kPerG, 2000 * kPerDps});
}

std::int32_t counts(float value, std::int32_t per_unit) {
  return static_cast<std::int32_t>(std::lround(value * static_cast<float>(per_unit)));
}

// A sample at `at_us` reading `z_g` and `x_g` of gravity and `rate` °/s.
rpc::PadImuSample sample(std::uint64_t at_us, std::array<float, 3> rate, float z_g = 1.0f,
                         float x_g = 0.0f) {
  return {at_us / 1000,
          at_us,
          {counts(x_g, kPerG), 0, counts(z_g, kPerG)},
          {counts(rate[0], kPerDps), counts(rate[1], kPerDps), counts(rate[2], kPerDps)}};
}

// Samples every 10 ms from `start_us` through `end_us`, each at `rate`.
rpc::PadImuBatch still_batch(std::uint64_t start_us, std::uint64_t end_us,
                             std::array<float, 3> rate) {
  rpc::PadImuBatch batch;
  for (std::uint64_t t = start_us; t <= end_us; t += 10'000)
    batch.samples.push_back(sample(t, rate));
  return batch;
}

TEST(PadImu, HalfASecondOfStillnessTeachesTheBias) {
  PadImuState imu = fresh_imu();
  // 0 to 490 ms: the window is not complete yet.
  gaitctl::imu_view::ingest_imu_batch(imu, still_batch(0, 490'000, {1.0f, -2.0f, 0.5f}));
  EXPECT_FALSE(imu.bias_learned);
  EXPECT_EQ(imu.window_count, 50u);
  gaitctl::imu_view::ingest_imu_batch(imu, still_batch(500'000, 500'000, {1.0f, -2.0f, 0.5f}));
  ASSERT_TRUE(imu.bias_learned);
  EXPECT_FLOAT_EQ(imu.gyro_bias[0], 1.0f);
  EXPECT_FLOAT_EQ(imu.gyro_bias[1], -2.0f);
  EXPECT_FLOAT_EQ(imu.gyro_bias[2], 0.5f);
  EXPECT_FALSE(imu.window_open);
  // The rates shown have the bias taken off.
  EXPECT_FLOAT_EQ(imu.gyro_dps[0], 0.0f);

  // The next complete window averages its mean with the old bias.
  gaitctl::imu_view::ingest_imu_batch(imu, still_batch(510'000, 1'010'000, {2.0f, -2.0f, 1.5f}));
  EXPECT_FLOAT_EQ(imu.gyro_bias[0], 1.5f);
  EXPECT_FLOAT_EQ(imu.gyro_bias[1], -2.0f);
  EXPECT_FLOAT_EQ(imu.gyro_bias[2], 1.0f);
  EXPECT_EQ(imu.samples_total, 102u);
}

TEST(PadImu, AMovingOrLiftedSampleRestartsTheWindow) {
  for (rpc::PadImuSample odd : {sample(250'000, {3.5f, 0, 0}), sample(250'000, {0, 0, 0}, 1.2f)}) {
    PadImuState imu = fresh_imu();
    rpc::PadImuBatch batch = still_batch(0, 740'000, {0, 0, 0});
    batch.samples[25] = odd;
    gaitctl::imu_view::ingest_imu_batch(imu, batch);
    // A window that started after the odd sample is not half a second old.
    EXPECT_FALSE(imu.bias_learned) << odd.gyro[0] << " " << odd.accel[2];
    gaitctl::imu_view::ingest_imu_batch(imu, still_batch(750'000, 760'000, {0, 0, 0}));
    EXPECT_TRUE(imu.bias_learned);
  }
}

TEST(PadImu, TheFirstStillSampleSetsTheOrientationFromGravity) {
  struct Case {
    float x_g, z_g;
    Orientation expected;
  };
  const float half = std::sqrt(0.5f);
  const Case cases[] = {
      {0, 1, {1, 0, 0, 0}},
      {0, -1, {0, 1, 0, 0}},        // upside down: half a turn about X
      {1, 0, {half, 0, -half, 0}},  // nose up: a quarter turn about -Y
  };
  for (const Case& c : cases) {
    PadImuState imu = fresh_imu();
    rpc::PadImuBatch batch;
    batch.samples = {sample(1000, {0, 0, 0}, 0.3f), sample(2000, {0, 0, 0}, c.z_g, c.x_g)};
    gaitctl::imu_view::ingest_imu_batch(imu, batch);
    ASSERT_TRUE(imu.has_orientation);
    EXPECT_NEAR(imu.orientation.w, c.expected.w, 1e-6) << c.x_g << " " << c.z_g;
    EXPECT_NEAR(imu.orientation.x, c.expected.x, 1e-6);
    EXPECT_NEAR(imu.orientation.y, c.expected.y, 1e-6);
    EXPECT_NEAR(imu.orientation.z, c.expected.z, 1e-6);
  }
  // Before any still sample nothing is tilted.
  PadImuState imu = fresh_imu();
  rpc::PadImuBatch lifted;
  lifted.samples = {sample(1000, {50, 0, 0}, 2.0f)};
  gaitctl::imu_view::ingest_imu_batch(imu, lifted);
  EXPECT_FALSE(imu.has_orientation);
  EXPECT_EQ(gaitctl::imu_view::tilt_degrees(imu), (gaitctl::imu_view::Tilt{0, 0, 0}));
}

TEST(PadImu, OnlyShortForwardStepsTurnThePadAndSetTheRate) {
  PadImuState imu = fresh_imu();
  rpc::PadImuBatch first;
  first.samples = {sample(100'000, {0, 0, 0}), sample(110'000, {0, 0, 90})};
  gaitctl::imu_view::ingest_imu_batch(imu, first);
  ASSERT_TRUE(imu.rate_known);
  EXPECT_FLOAT_EQ(imu.sample_rate_hz, 100.0f);
  // 90 °/s for 10 ms about Z: 0.9° of yaw.
  EXPECT_NEAR(gaitctl::imu_view::tilt_degrees(imu).yaw, 0.9f, 1e-3);
  const Orientation turned = imu.orientation;

  // The same time again, a step back, then a gap over 50 ms: nothing moves.
  rpc::PadImuBatch stalled;
  stalled.samples = {sample(110'000, {0, 0, 90}), sample(105'000, {0, 0, 90}),
                     sample(155'001, {0, 0, 90})};
  gaitctl::imu_view::ingest_imu_batch(imu, stalled);
  EXPECT_EQ(imu.orientation, turned);
  EXPECT_FLOAT_EQ(imu.sample_rate_hz, 100.0f);

  // The next batch steps from the last sample of the previous one, smoothed.
  rpc::PadImuBatch next;
  next.samples = {sample(175'001, {0, 0, 0})};
  gaitctl::imu_view::ingest_imu_batch(imu, next);
  EXPECT_FLOAT_EQ(imu.sample_rate_hz, 100.0f + (50.0f - 100.0f) * 0.02f);
}

TEST(PadImu, ScalesOfZeroLeaveRawCounts) {
  PadImuState imu = fresh_imu(0, 0);
  rpc::PadImuBatch batch;
  batch.samples = {{1, 1000, {12, -3, 1}, {7, 8, -9}}};
  batch.socket_dropped = 4;
  gaitctl::imu_view::ingest_imu_batch(imu, batch);
  EXPECT_EQ(imu.accel_g, (gaitctl::imu_view::Axes{12, -3, 1}));
  EXPECT_EQ(imu.gyro_dps, (gaitctl::imu_view::Axes{7, 8, -9}));
  EXPECT_EQ(imu.samples_dropped, 4u);

  // An empty batch only counts what was dropped.
  gaitctl::imu_view::ingest_imu_batch(imu, {{}, 3});
  EXPECT_EQ(imu.samples_dropped, 7u);
  EXPECT_EQ(imu.samples_total, 1u);
}

TEST(PadImu, GravityHoldsPitchAndRollAgainstABiasedGyro) {
  PadImuState imu = fresh_imu();
  // Level and still, but the gyro reads 20 °/s about X (beyond the bias
  // window's spread it never learns, so only gravity holds the tilt).
  std::uint64_t t = 0;
  for (int batch = 0; batch < 100; ++batch) {
    rpc::PadImuBatch samples;
    for (int i = 0; i < 10; ++i, t += 10'000)
      samples.samples.push_back(sample(t, {i % 2 == 0 ? 16.0f : 24.0f, 0, 0}));
    gaitctl::imu_view::ingest_imu_batch(imu, samples);
  }
  EXPECT_FALSE(imu.bias_learned);
  // Ten seconds of that gyro alone would roll the pad 200°.
  EXPECT_LT(std::abs(gaitctl::imu_view::tilt_degrees(imu).roll), 15.0f);
}

}  // namespace
