// The snapshot and trace of the native bus: what the daemon sees of it
// without touching it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "feetech_fixtures.hpp"

namespace zorl_control::feetech {
namespace {

using std::chrono::milliseconds;
using ::testing::MatchesRegex;
using Rig = fixtures::BusRig;

TEST(FeetechSnapshot, BeforeTheFirstCycleHoldsNoSample) {
  Rig rig;
  // Copies the snapshot out, so the checks below look at one moment. Fields that need a sample are
  // empty optionals rather than zeros, which keeps "not read yet" apart from a real reading of 0.
  const FeetechSnapshot snapshot = *rig.bus.feetech_snapshot();
  EXPECT_EQ(rig.emulator.requests(), 0u) << "a snapshot never touches the bus";
  EXPECT_FALSE(snapshot.torque_enabled);
  EXPECT_EQ(snapshot.torque_state_confirmed, std::nullopt);
  EXPECT_EQ(snapshot.gain_mode,
            "zo1910_model_contract_p_restore_on_relax_native_d_torque_limit_preserved");
  EXPECT_EQ(snapshot.sample_age_ms, std::nullopt);
  EXPECT_FALSE(snapshot.imu_ready);
  EXPECT_EQ(snapshot.imu_sequence, std::nullopt);
  EXPECT_EQ(snapshot.imu_age_ms, std::nullopt);
  EXPECT_EQ(snapshot.imu_age_upper_bound_ms, std::nullopt);
  EXPECT_EQ(snapshot.imu_status, std::nullopt);
  EXPECT_FALSE(snapshot.all_joints_fresh);
  EXPECT_TRUE(snapshot.stale_joint_ids.empty());
  EXPECT_TRUE(snapshot.held_joint_ids.empty());
  // Until a cycle has run, the rows are default values without even a name or ID. The joint names
  // are already known at this point, but only through the metadata checked at the end.
  for (const SnapshotJoint& joint : snapshot.joints) {
    EXPECT_EQ(joint.name, "");
    EXPECT_EQ(joint.id, 0);
    EXPECT_EQ(joint.position_raw, 0);
    EXPECT_EQ(joint.position_rad, std::nullopt);
    EXPECT_FALSE(joint.feedback_fresh);
  }
  EXPECT_EQ(snapshot.sync, SyncReadTrace{});
  ASSERT_NE(rig.bus.last_sync_read_trace(), nullptr);
  EXPECT_EQ(*rig.bus.last_sync_read_trace(), SyncReadTrace{});
  EXPECT_THAT(snapshot.telemetry.session, MatchesRegex("[0-9]+-[0-9]+"));
  EXPECT_EQ(snapshot.telemetry.total_reads, 0u);
  EXPECT_TRUE(snapshot.telemetry.missing_by_id.empty());
  EXPECT_EQ(snapshot.telemetry.last_failure, std::nullopt);
  EXPECT_FALSE(snapshot.temporary_gains_applied);
  EXPECT_FALSE(snapshot.restore_pending);
  EXPECT_EQ(snapshot.zo1910.profile, "zo1910-selftrained");
  EXPECT_EQ(snapshot.zo1910.acceleration_policy, "preserve_register_41_never_written");
  EXPECT_EQ(snapshot.zo1910.goal_address, 42);
  EXPECT_EQ(snapshot.zo1910.goal_length, 6);
  EXPECT_EQ(snapshot.zo1910.goal_speed_raw, 0);
  EXPECT_TRUE(snapshot.zo1910.registers_before_arm->empty());

  const NativeBusMetadata& metadata = *snapshot.metadata;
  EXPECT_EQ(metadata.backend, "feetech_ft6");
  EXPECT_EQ(metadata.read_timing_revision, "r15-read-timing.2");
  EXPECT_EQ(metadata.velocity_source, "zo1910_native_register_50_steps_per_second");
  // One velocity count is 50 steps per second at 4096 steps per turn: 50 * 2 * pi / 4096 =
  // 0.0766990... rad/s. The comparison is exact, so a change in how the constant is computed can
  // show up here.
  EXPECT_EQ(metadata.velocity_rad_s_per_count, 0.07669903939428206);
  EXPECT_TRUE(metadata.motion_enabled);
  EXPECT_TRUE(metadata.calibration_complete);
  EXPECT_TRUE(metadata.imu_mount_verified);
  EXPECT_TRUE(metadata.current_available);
  ASSERT_EQ(metadata.joints.size(), 15u);
  // Joint arrays are indexed by ID minus one, so index 9 is ID 10. The tests below rely on the
  // same rule.
  EXPECT_EQ(metadata.joints[9], (NativeBusJoint{"mouth", 10, true}));
}

TEST(FeetechSnapshot, MetadataFollowsTheCalibrationAndIsSharedBySnapshots) {
  FeetechCalibration calibration = fixtures::commissioned();
  calibration.motion_enabled = false;
  calibration.imu_mount_verified = false;
  calibration.units_verified = false;
  // One uncalibrated joint without limits is enough to turn `calibration_complete` off for the
  // whole bus, while the other flags each follow their own calibration field. `current_available`
  // follows `units_verified`.
  calibration.joints[9].calibrated = false;
  calibration.joints[9].min_rad.reset();
  calibration.joints[9].max_rad.reset();
  Rig rig(calibration);
  const auto first = rig.bus.feetech_snapshot()->metadata;
  rig.cycle();
  const auto second = rig.bus.feetech_snapshot()->metadata;
  // Compares the pointers, not the contents: a cycle in between must not build new metadata, as
  // all snapshots of a bus share one object.
  EXPECT_EQ(first, second);
  EXPECT_FALSE(first->motion_enabled);
  EXPECT_FALSE(first->imu_mount_verified);
  EXPECT_FALSE(first->current_available);
  EXPECT_FALSE(first->calibration_complete);
  EXPECT_EQ(first->joints[9], (NativeBusJoint{"mouth", 10, false}));

  // What the frame had as NaN the rows leave out.
  const SnapshotJoint mouth = rig.bus.feetech_snapshot()->joints[9];
  EXPECT_EQ(mouth.position_rad, std::nullopt);
  EXPECT_EQ(mouth.velocity_rad_s, std::nullopt);
  EXPECT_EQ(mouth.current_ma, std::nullopt);
  // The raw count survives without a calibration. Only the values that need one to be converted
  // are left out.
  EXPECT_EQ(mouth.position_raw, 2048 + 100);
}

TEST(FeetechSnapshot, RowsCarryTheLastCompleteCycle) {
  Rig rig;
  rig.emulator.set_servo_status(3, -(2048 + 30), 12, 81, 44);
  // The registers hold magnitudes with a sign bit, low byte first, and the bit differs by field.
  // Load 0x0405 is bit 10 plus 5, so -5, while current 0x8007 is bit 15 plus 7, so -7. They are
  // set before the cycle, which is what reads them.
  rig.emulator.set_registers(3, 60, std::vector<std::uint8_t>{0x05, 0x04});  // load -5
  rig.emulator.set_registers(3, 69, std::vector<std::uint8_t>{0x07, 0x80});  // current -7
  rig.cycle();
  rig.emulator.advance_clock(milliseconds(7));
  const FeetechSnapshot snapshot = *rig.bus.feetech_snapshot();
  EXPECT_EQ(snapshot.sample_age_ms, 7u);
  EXPECT_TRUE(snapshot.all_joints_fresh);
  EXPECT_EQ(snapshot.imu_sequence, 1u);
  EXPECT_EQ(snapshot.imu_status, 0);
  EXPECT_EQ(snapshot.imu_age_upper_bound_ms, 30);
  EXPECT_EQ(snapshot.sync, *rig.bus.last_sync_read_trace());
  EXPECT_EQ(snapshot.sync.address, 56);
  EXPECT_EQ(snapshot.telemetry.total_reads, 1u);

  const SnapshotJoint& joint = snapshot.joints[2];
  EXPECT_EQ(joint.name, "left_hip_pitch");
  EXPECT_TRUE(joint.calibrated);
  EXPECT_EQ(joint.id, 3);
  EXPECT_EQ(joint.position_raw, -(2048 + 30));
  EXPECT_EQ(joint.position_signed_raw, -(2048 + 30));
  // The wire form keeps the sign in bit 15 over the magnitude: 2078 is 0x081E, so -2078 travels as
  // 0x881E. The two fields above hold the decoded number.
  EXPECT_EQ(joint.position_wire_raw, 0x8000 | (2048 + 30));
  EXPECT_EQ(joint.speed_raw, 12);
  EXPECT_EQ(joint.load_raw, -5);
  EXPECT_EQ(joint.current_raw, -7);
  EXPECT_DOUBLE_EQ(joint.volts, 8.1);
  EXPECT_EQ(joint.temperature_c, 44);
  // The angle is counted from the middle position 2048: -2078 - 2048 = -4126 steps, or about -6.33
  // rad at 4096 steps per turn.
  EXPECT_DOUBLE_EQ(*joint.position_rad, -(2 * 2048 + 30) * 2 * std::numbers::pi / 4096);
  EXPECT_DOUBLE_EQ(*joint.velocity_rad_s, 12 * 0.07669903939428206);
  // The current is expected as a magnitude: raw -7 gives 7 * 6.5 = 45.5 mA, and the sign stays
  // only in `current_raw`.
  EXPECT_DOUBLE_EQ(*joint.current_ma, 7 * 6.5);
  EXPECT_TRUE(joint.feedback_fresh);
  EXPECT_EQ(joint.sample_age_ms, 7u);
  EXPECT_EQ(joint.read_recovery, "fresh");
}

// The one rule of joint freshness, as the snapshot, `stale_joints` and
// `status_flags` judge it at the same moment.
TEST(FeetechSnapshot, JointFreshnessAgreesWithTheStatusQueries) {
  Rig rig;
  rig.cycle();
  rig.emulator.set_silent(5, true);
  rig.cycle();  // ends at its 20 ms deadline

  struct Moment {
    milliseconds later;
    const char* recovery;
    bool held;
  };
  // The steps add up. Joint 5 last answered in the first cycle, so its reading is 20 ms old at the
  // first moment, then 80 and then 90. It still coasts at 80 ms and must hold at 90.
  const Moment moments[] = {{milliseconds(0), "coasting", false},
                            {milliseconds(60), "coasting", false},
                            {milliseconds(10), "holding", true}};
  for (const Moment& moment : moments) {
    rig.emulator.advance_clock(moment.later);
    const FeetechSnapshot snapshot = *rig.bus.feetech_snapshot();
    const SnapshotJoint& joint = snapshot.joints[4];
    SCOPED_TRACE(joint.sample_age_ms);
    EXPECT_EQ(joint.read_recovery, moment.recovery);
    EXPECT_FALSE(joint.feedback_fresh);
    EXPECT_EQ(snapshot.stale_joint_ids, std::vector<std::uint8_t>{5});
    // At 90 ms every reading is too old: the answering joints hold as well,
    // though they answered in the last complete cycle.
    const std::vector<std::uint8_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(snapshot.held_joint_ids, moment.held ? all : std::vector<std::uint8_t>{});
    EXPECT_FALSE(snapshot.all_joints_fresh);
    // Two notions of stale meet here. `stale_joint_ids` lists a joint as soon as it misses the
    // last cycle, while `stale_joints` and the `joint_stale` flag speak up only once the joint is
    // held.
    EXPECT_EQ(rig.bus.stale_joints()[4].has_value(), moment.held);
    EXPECT_EQ(rig.bus.status_flags()->joint_stale, moment.held);
    EXPECT_EQ(joint.consecutive_missing, 1u);
    EXPECT_EQ(joint.missing_total, 1u);
    // A joint that answered is fresh until its reading is 80 ms old.
    EXPECT_EQ(snapshot.joints[0].read_recovery, moment.held ? "holding" : "fresh");
    // `feedback_fresh` tells whether the joint answered in the last cycle and does not age, so it
    // stays true even at the moment when `read_recovery` has gone to holding.
    EXPECT_TRUE(snapshot.joints[0].feedback_fresh);
  }
  EXPECT_EQ(rig.bus.feetech_snapshot()->joints[4].sample_age_ms, 90u);

  const TelemetryRecord telemetry = rig.bus.feetech_snapshot()->telemetry;
  EXPECT_EQ(telemetry.failed_reads, 1u);
  EXPECT_EQ(telemetry.missing_by_id, (std::map<std::uint8_t, std::uint64_t>{{5, 1}}));
  // Holds the number of the read that missed the joint, counted from 1: the first cycle was
  // complete and the second lost ID 5. It is not a count of misses, which is the map above.
  EXPECT_EQ(telemetry.last_missing_read_by_id, (std::map<std::uint8_t, std::uint64_t>{{5, 2}}));
  ASSERT_TRUE(telemetry.last_failure);
  EXPECT_EQ(telemetry.last_failure->read, 2u);
  EXPECT_EQ(telemetry.last_failure->error,
            "Feetech telemetry partial; missing IDs [5]; per-joint recovery active");
  EXPECT_EQ(telemetry.last_failure->missing_ids, std::vector<std::uint8_t>{5});
  EXPECT_EQ(telemetry.last_failure->elapsed_us, 20000u);
  EXPECT_EQ(rig.bus.feetech_snapshot()->partial_samples_total, 1u);
}

TEST(FeetechSnapshot, MoreThanThreeMissesHoldAtOnce) {
  Rig rig;
  rig.cycle();
  rig.emulator.set_silent(5, true);
  // Four misses of 20 ms leave joint 5's reading 80 ms old, an age at which the test above still
  // expects coasting. The hold therefore comes from the miss count, not from the age.
  for (int miss = 0; miss < 4; ++miss) rig.cycle();
  // Each partial cycle took 20 ms: the last one's readings are 20 ms old.
  const FeetechSnapshot snapshot = *rig.bus.feetech_snapshot();
  EXPECT_EQ(snapshot.joints[4].read_recovery, "holding");
  EXPECT_EQ(snapshot.joints[4].consecutive_missing, 4u);
  EXPECT_EQ(snapshot.held_joint_ids, std::vector<std::uint8_t>{5});
  EXPECT_EQ(snapshot.joints[3].read_recovery, "fresh");
}

}  // namespace
}  // namespace zorl_control::feetech
