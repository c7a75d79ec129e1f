// The telemetry cycle of the native bus against an emulated bus whose clock
// stands still unless a silent servo or the test moves it.
#include "zorl_control/body/feetech/feetech_bus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "feetech_fixtures.hpp"

namespace zorl_control::feetech {
namespace {

using std::chrono::milliseconds;
using testing::FeetechEmulator;

// One encoder step in radians, at 4096 steps to the turn: about 0.001534, so 100 steps are about
// 0.1534.
constexpr double kStep = 2 * std::numbers::pi / 4096;
// Numerically 50 × kStep, so a raw speed of 10 comes out as about 0.767.
constexpr double kSpeedScale = 0.07669903939428206;

using fixtures::standing_clock;
using Rig = fixtures::BusRig;

// Encodes a 16-bit register with bit 15 as the sign and the low byte first: -40 becomes 0x8028 and
// goes out as {0x28, 0x80}. The magnitude must stay below 0x8000, or it runs into the sign bit.
std::array<std::uint8_t, 2> sign_magnitude(int value) {
  const int word = value < 0 ? (0x8000 | -value) : value;
  return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
}

TEST(FeetechBus, RefusesACalibrationThatDoesNotValidate) {
  FeetechEmulator emulator(standing_clock());
  auto port = open_port(emulator.path(), emulator.clock());
  ASSERT_TRUE(port);
  FeetechCalibration calibration = fixtures::commissioned();
  // A zero direction is enough to fail validation. The error names the first joint by index and
  // name, and no bus is made.
  calibration.joints[0].direction = 0;
  auto bus = FeetechBus::create(std::move(*port), calibration);
  ASSERT_FALSE(bus);
  EXPECT_EQ(bus.error(),
            io::BusError::bus("invalid Feetech joint mapping at index 0 (left_hip_yaw)"));
}

TEST(FeetechBus, CleanCycleDecodesEveryJointAndTheSlowValues) {
  Rig rig;
  // Before the first completed cycle the slow values are an error, while the status flags already
  // answer, with all_fresh false. No joint counts as stale yet, because there is no reading to
  // hold.
  EXPECT_EQ(rig.bus.read_slow().error().text(),
            "bus transaction failed: no completed Feetech Sync Read sample yet");
  EXPECT_FALSE(rig.bus.status_flags()->all_fresh);
  EXPECT_EQ(rig.bus.stale_joints(), io::StaleJoints{});

  // ID 3 is index 2 in the frame, since joints are numbered from 1. The raw 80 is 8.0 V and 41 is
  // the temperature in degrees.
  rig.emulator.set_servo_status(3, 2048 + 100, -20, 80, 41);
  // The current is the last word of the 15-byte block that starts at 56, hence register 69.
  rig.emulator.set_registers(1, 69, sign_magnitude(-40));
  const io::SensorFrame frame = rig.cycle();

  EXPECT_DOUBLE_EQ(frame.positions[2], 100 * kStep);
  EXPECT_DOUBLE_EQ(frame.positions[0], 10 * kStep);  // the emulator's 2048 + 10 × ID
  EXPECT_DOUBLE_EQ(frame.velocities[2], -20 * kSpeedScale);
  // The sign is dropped on the way to the frame: a raw -40 is reported as +260 mA.
  EXPECT_DOUBLE_EQ(frame.currents_ma[0], 40 * 6.5);
  EXPECT_DOUBLE_EQ(frame.currents_ma[1], 0.0);
  EXPECT_EQ(frame.imu.quat, (std::array<double, 4>{1, 0, 0, 0}));  // zero bits: no update
  EXPECT_EQ(frame.imu.gravity, (std::array<double, 3>{0, 0, -1}));

  auto slow = rig.bus.read_slow();
  ASSERT_TRUE(slow);
  // The voltage is the mean over the joints: fourteen at 7.4 and one at 8.0 give 7.44.
  EXPECT_NEAR(slow->volts, (14 * 7.4 + 8.0) / 15, 1e-12);
  EXPECT_EQ(slow->temps_c[2], 41.0);
  EXPECT_EQ(slow->temps_c[14], 32.0);

  const io::BodyStatus status = *rig.bus.status_flags();
  EXPECT_TRUE(status.all_fresh);
  EXPECT_FALSE(status.joint_stale);
  EXPECT_TRUE(status.imu_mount_verified);
  EXPECT_FALSE(status.torque.has_value());
  EXPECT_EQ(rig.bus.counters().total_reads, 1u);
  EXPECT_EQ(rig.bus.counters().last_error, std::nullopt);
  EXPECT_EQ(rig.bus.joint_rows()[2].recovery, "fresh");
}

TEST(FeetechBus, UnverifiedUnitsAndUncalibratedJointsGiveNaN) {
  // Two separate gaps in one calibration: unverified units blank the current of every joint, an
  // uncalibrated joint loses its own position and velocity. The cycle still completes, so a caller
  // has to look for NaN in the frame and cannot rely on an error.
  FeetechCalibration calibration = fixtures::commissioned();
  calibration.units_verified = false;
  calibration.motion_enabled = false;
  calibration.joints[9].calibrated = false;
  calibration.joints[9].min_rad.reset();
  calibration.joints[9].max_rad.reset();
  Rig rig(calibration);
  rig.emulator.set_registers(1, 69, sign_magnitude(40));
  const io::SensorFrame frame = rig.cycle();
  for (double current : frame.currents_ma) EXPECT_TRUE(std::isnan(current));
  EXPECT_TRUE(std::isnan(frame.positions[9]));
  EXPECT_TRUE(std::isnan(frame.velocities[9]));
  // The neighbour keeps its position, so the NaN does not spread.
  EXPECT_FALSE(std::isnan(frame.positions[8]));
}

// The reported velocity lags one complete cycle behind the measured one. Raw speeds of 10, 30 and
// 30 are reported as 10, 10 and 30; the first has no earlier cycle to draw on and reports its own.
TEST(FeetechBus, FreshJointsReportThePreviousCompleteCyclesVelocity) {
  Rig rig;
  rig.emulator.set_servo_status(4, 2048, 10, 74, 32);
  EXPECT_DOUBLE_EQ(rig.cycle().velocities[3], 10 * kSpeedScale);  // nothing to align with yet
  rig.emulator.set_servo_status(4, 2048, 30, 74, 32);
  EXPECT_DOUBLE_EQ(rig.cycle().velocities[3], 10 * kSpeedScale);
  EXPECT_DOUBLE_EQ(rig.bus.joint_rows()[3].velocity, 10 * kSpeedScale);
  EXPECT_DOUBLE_EQ(rig.cycle().velocities[3], 30 * kSpeedScale);

  // More than 0.1 s after the previous complete cycle: its own velocity.
  rig.emulator.set_servo_status(4, 2048, 50, 74, 32);
  // The previous cycle is now too old to align with, so the 50 appears at once and not one cycle
  // late.
  rig.emulator.advance_clock(milliseconds(101));
  EXPECT_DOUBLE_EQ(rig.cycle().velocities[3], 50 * kSpeedScale);
}

TEST(FeetechBus, MissingJointCoastsForThreeCyclesThenHolds) {
  Rig rig;
  rig.emulator.set_servo_status(5, 2048 + 200, 10, 74, 32);
  rig.cycle();
  const double angle = 200 * kStep;
  const double velocity = 10 * kSpeedScale;

  // The clean cycle before this is needed: a joint can coast or hold only on an earlier valid
  // sample.
  rig.emulator.set_silent(5, true);
  struct Expected {
    double velocity;
    const char* recovery;
    bool stale;
  } misses[] = {{velocity, "coasting", false},
                {velocity, "coasting", false},
                {velocity, "coasting", false},
                {0.0, "holding", true}};
  for (std::size_t miss = 0; miss < std::size(misses); ++miss) {
    SCOPED_TRACE(miss + 1);
    const io::SensorFrame frame = rig.cycle();
    // Coasting does not extrapolate. The angle stays at the last reading throughout, and the
    // fourth miss changes just the velocity, to zero, and the stale mark.
    EXPECT_DOUBLE_EQ(frame.positions[4], angle);
    EXPECT_DOUBLE_EQ(frame.velocities[4], misses[miss].velocity);
    EXPECT_EQ(rig.bus.joint_rows()[4].recovery, misses[miss].recovery);
    EXPECT_EQ(rig.bus.stale_joints()[4].has_value(), misses[miss].stale);
    const io::BodyStatus status = *rig.bus.status_flags();
    EXPECT_FALSE(status.all_fresh);
    EXPECT_EQ(status.joint_stale, misses[miss].stale);
  }
  // A stale entry carries the held angle; an empty one means the joint is not stale.
  EXPECT_DOUBLE_EQ(*rig.bus.stale_joints()[4], angle);
  const TelemetryCounters& counters = rig.bus.counters();
  // Some counters are indexed by joint and others by bus ID, so the same servo is 4 in one and 5
  // in the other. The last missing read is number 5: one clean read, then four misses.
  EXPECT_EQ(counters.consecutive_misses[4], 4u);
  EXPECT_EQ(counters.missing_totals[4], 4u);
  EXPECT_EQ(counters.missing_by_id[5], 4u);
  EXPECT_EQ(counters.last_missing_read_by_id[5], 5u);
  // A partial cycle counts as a failed read although it returned a frame.
  EXPECT_EQ(counters.failed_reads, 4u);
  EXPECT_EQ(counters.partial_samples, 4u);
  EXPECT_EQ(counters.last_error,
            "Feetech telemetry partial; missing IDs [5]; per-joint recovery active");
  EXPECT_TRUE(rig.bus.last_cycle_partial());

  // One answer is enough to recover: the run of misses, the last error and the stale mark all
  // clear in the same cycle.
  rig.emulator.set_silent(5, false);
  rig.cycle();
  EXPECT_EQ(rig.bus.joint_rows()[4].recovery, "fresh");
  EXPECT_EQ(rig.bus.counters().consecutive_misses[4], 0u);
  EXPECT_EQ(rig.bus.counters().last_error, std::nullopt);
  EXPECT_EQ(rig.bus.stale_joints(), io::StaleJoints{});
  EXPECT_TRUE(rig.bus.status_flags()->all_fresh);
}

TEST(FeetechBus, AReadingOlderThan80MsHoldsAfterASingleMiss) {
  struct Case {
    milliseconds gap;
    // By count alone a first miss would coast, so here the age decides. The limit is inclusive: 80
    // ms still coasts, 81 ms holds with zero velocity.
    const char* recovery;
  } cases[] = {{milliseconds(80), "coasting"}, {milliseconds(81), "holding"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap.count());
    Rig rig;
    rig.emulator.set_servo_status(5, 2048, 10, 74, 32);
    rig.cycle();
    rig.emulator.advance_clock(c.gap);
    rig.emulator.set_silent(5, true);
    const io::SensorFrame frame = rig.cycle();
    EXPECT_EQ(rig.bus.joint_rows()[4].recovery, c.recovery);
    EXPECT_DOUBLE_EQ(frame.velocities[4], c.gap > milliseconds(80) ? 0.0 : 10 * kSpeedScale);
  }
}

TEST(FeetechBus, APartialReadThatRanToItsDeadlineIsAllowedOnePollSlice) {
  const char* stale =
      "bus transaction failed: Feetech IMU not ready or stale (>50 ms / 3 repeated reads)";
  struct Case {
    milliseconds ended;  // after the request, on the port's clock
    const char* error;   // null: the cycle completes
  } cases[] = {{milliseconds(20), nullptr},
               {milliseconds(21), nullptr},
               {milliseconds(22), nullptr},
               {milliseconds(23), stale}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ended.count());
    Rig rig;
    // Gives ID 5 a sample to coast on. Without it the cycle would fail for the missing joint,
    // whatever the timing.
    rig.cycle();
    rig.emulator.set_silent(5, true);
    rig.emulator.set_skip_after_silence(c.ended);
    // Read directly, because the cases end differently. The trace is checked first since it is
    // filled for the failing read too; at 23 ms it is the IMU's age that fails the cycle, not the
    // silent joint.
    auto frame = rig.bus.read();
    const SyncReadTrace& trace = *rig.bus.last_sync_read_trace();
    EXPECT_TRUE(trace.deadline_exceeded);
    EXPECT_TRUE(trace.partial_received);
    EXPECT_EQ(trace.elapsed_us, static_cast<std::uint64_t>(c.ended.count()) * 1000);
    if (c.error) {
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error().text(), c.error);
    } else {
      ASSERT_TRUE(frame) << frame.error().text();
      EXPECT_EQ(rig.bus.joint_rows()[4].recovery, "coasting");
    }
  }
}

TEST(FeetechBus, AJointThatNeverAnsweredFailsEveryCycle) {
  Rig rig;
  rig.emulator.set_silent(7, true);
  // The second pass shows that a failed cycle leaves no sample behind for the joint to coast on,
  // even though the other servos answered.
  for (int cycle = 0; cycle < 2; ++cycle) {
    EXPECT_EQ(rig.failing_cycle(),
              "bus transaction failed: ID 7 missing without a previous valid sample");
  }
  EXPECT_EQ(rig.bus.counters().consecutive_misses[6], 2u);
  EXPECT_FALSE(rig.bus.read_slow());
  EXPECT_FALSE(rig.bus.last_sample_time());
}

TEST(FeetechBus, RepeatedImuSequenceFailsOnTheFourthRead) {
  Rig rig;
  rig.emulator.set_imu_sequence_frozen(true);
  // The first count is a running total, the second the current run of repeats. The first read
  // brings a new number, the next two repeat it and pass, and the third repeat fails.
  const io::ImuStaleCounts after_pass[] = {{0, 0}, {1, 1}, {2, 2}};
  for (const auto& counts : after_pass) {
    rig.cycle();
    EXPECT_EQ(rig.bus.imu_stale_counts(), counts);
  }
  EXPECT_EQ(rig.failing_cycle(),
            "bus transaction failed: Feetech IMU not ready or stale (>50 ms / 3 repeated reads)");
  EXPECT_EQ(rig.bus.imu_stale_counts(), (io::ImuStaleCounts{3, 3}));

  rig.emulator.set_imu_sequence_frozen(false);
  // This read still sees the old number and so fails as a fourth repeat. The one after it brings a
  // new number, which clears the run but keeps the total at 4.
  rig.failing_cycle();  // the board moves its number on only after this read
  EXPECT_EQ(rig.bus.imu_stale_counts(), (io::ImuStaleCounts{4, 4}));
  rig.cycle();
  EXPECT_EQ(rig.bus.imu_stale_counts(), (io::ImuStaleCounts{4, 0}));
}

TEST(FeetechBus, ImuStatusDecidesWhetherTheCycleCompletes) {
  struct Case {
    std::uint8_t status;
    std::uint8_t reserved;
    const char* failure;  // nullptr: ready
  } cases[] = {
      {0x08, 0, nullptr},
      {0x01, 0,
       "bus transaction failed: Feetech IMU not ready or stale (>50 ms / 3 repeated reads)"},
      {0x10, 0, "bus transaction failed: unsupported FT6 IMU status/reserved byte"},
      {0x00, 1, "bus transaction failed: unsupported FT6 IMU status/reserved byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.status});
    Rig rig;
    const std::array<std::uint8_t, 2> tail{c.status, c.reserved};
    // Registers 69 and 70 are the last two bytes of the IMU's block from 56: status, then the
    // reserved byte, which must be zero.
    rig.emulator.set_registers(FeetechEmulator::IMU_ID, 69, tail);
    if (c.failure) {
      EXPECT_EQ(rig.failing_cycle(), c.failure);
      // Each case has a new rig, so a failed first cycle leaves no slow values to read.
      EXPECT_FALSE(rig.bus.read_slow());
    } else {
      rig.cycle();
      EXPECT_EQ(rig.bus.imu().status, c.status);
      EXPECT_EQ(rig.bus.imu().age_upper_bound_ms, 30);
    }
  }
}

TEST(FeetechBus, StrictStatusReadNeedsFifteenJointsBesideTheImu) {
  FeetechEmulator emulator(standing_clock());
  auto port = open_port(emulator.path(), emulator.clock());
  ASSERT_TRUE(port);
  const std::vector<std::uint8_t> joints = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The caller lists the joints alone and the IMU is added to the request, which gives 16 entries.
  auto all = sync_read_status_with_imu(*port, joints);
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->size(), 16u);
  EXPECT_TRUE(all->contains(IMU_ID));

  const std::vector<std::uint8_t> wrong[] = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 200},
  };
  for (const auto& ids : wrong) {
    EXPECT_EQ(sync_read_status_with_imu(*port, ids).error().text(),
              "bus transaction failed: telemetry requires all 15 joints plus IMU 200");
  }
}

TEST(FeetechBlocks, DecodeSignMagnitudeFieldsAndRefuseShortBlocks) {
  // Position and current carry their sign in bit 15, the load in bit 10: 0x8010 is -16, 0x8003 is
  // -3, and 0x0407 is -7.
  const std::vector<std::uint8_t> block = {0x10, 0x80, 0x05, 0x00, 0x07, 0x04, 74,  33,
                                           9,    0x20, 1,    0,    0,    0x03, 0x80};
  auto status = decode_zo1910_block(block);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (Zo1910Status{.signed_position = -16,
                                   .wire_position = 0x8010,
                                   .speed = 5,
                                   .load = -7,
                                   .volts = 74 * 0.1,
                                   .temperature = 33,
                                   .register_64 = 9,
                                   .status = 0x20,
                                   .moving = true,
                                   .current = -3}));

  const std::vector<std::uint8_t> short_block(14, 0);
  EXPECT_EQ(decode_zo1910_block(short_block).error().text(),
            "ZO1910 Sync Read block: expected 15, got 14");
  EXPECT_EQ(decode_ft6_imu_block(short_block).error().text(),
            "Feetech FT6 IMU 56/15: expected 15, got 14");
  // Twelve payload bytes, the sequence number, the status and the reserved byte. Status 0x09 is
  // 0x08, which passes above, with bit 0 added, and that bit makes it not ready. The decoder still
  // succeeds and leaves the age empty; refusing the sample is up to the cycle.
  const std::vector<std::uint8_t> not_ready = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 77, 0x09, 0};
  auto imu = decode_ft6_imu_block(not_ready);
  ASSERT_TRUE(imu);
  EXPECT_EQ(imu->sequence, 77);
  EXPECT_FALSE(imu->ready);
  EXPECT_EQ(imu->age_upper_bound_ms, std::nullopt);
  EXPECT_EQ(imu->payload[11], 12);
}

}  // namespace
}  // namespace zorl_control::feetech
