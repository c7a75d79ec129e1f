/*
 * Checks the rules a calibration must meet and the conversion between encoder counts and joint
 * angles. One table spoils a commissioned calibration in one way per case and compares the first
 * error from `validate` and from `check_motion_allowed`, which repeats any validation error before
 * adding its own conditions. The remaining tests work on the uncalibrated state and on single
 * joints: counts to angles, targets to counts with clamping, and targets that are refused. A full
 * turn is 4096 counts, so one radian is about 651.9 counts.
 */
#include "zorl_control/body/feetech/feetech_calibration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "feetech_fixtures.hpp"

namespace zorl_control::feetech {
namespace {

const io::Joints& home = deployment::DEFAULT_HOME;

// The ID keeps its default, since the conversions tested with this joint do not depend on it.
// Either limit may be left out, which reading an angle allows and setting a target does not.
JointCalibration limited(const char* name, std::uint16_t zero, std::int8_t direction,
                         std::optional<double> min_rad, std::optional<double> max_rad) {
  JointCalibration joint;
  joint.name = name;
  joint.zero_raw = zero;
  joint.direction = direction;
  joint.calibrated = true;
  joint.min_rad = min_rad;
  joint.max_rad = max_rad;
  return joint;
}

struct BrokenCalibration {
  const char* label;
  std::function<void(FeetechCalibration&)> spoil;
  // When this is set, the motion check must fail with the same text and `motion_text` is not
  // looked at. A nullptr there means "motion allowed" only for a calibration that validates.
  const char* validate_text;  // nullptr: validates
  const char* motion_text;    // nullptr: motion allowed
};

TEST(FeetechCalibration, ValidationAndMotionCheckReportTheFirstBrokenRule) {
  // The name in the message is the official one for the index, not the one in the row: the "wrong
  // name" case puts left_knee at index 2 and still expects left_hip_pitch.
  const char* mapping2 = "invalid Feetech joint mapping at index 2 (left_hip_pitch)";
  const char* motion =
      "motion requires all 15 calibrated joints, measured limits and verified IMU mounting";
  const char* commissioning = "Feetech motion_enabled is false; complete commissioning first";
  const BrokenCalibration cases[] = {
      {"commissioned", [](auto&) {}, nullptr, nullptr},
      {"direction 0", [](auto& c) { c.joints[2].direction = 0; }, mapping2, mapping2},
      {"direction 2", [](auto& c) { c.joints[2].direction = 2; }, mapping2, mapping2},
      {"wrong name", [](auto& c) { c.joints[2].name = "left_knee"; }, mapping2, mapping2},
      {"IMU ID", [](auto& c) { c.joints[2].id = 200; }, mapping2, mapping2},
      {"broadcast ID", [](auto& c) { c.joints[2].id = 254; }, mapping2, mapping2},
      {"zero beyond the turn", [](auto& c) { c.joints[2].zero_raw = 4096; }, mapping2, mapping2},
      {"shared ID fails at the second", [](auto& c) { c.joints[7].id = c.joints[3].id; },
       "invalid Feetech joint mapping at index 7 (head_yaw)", nullptr},
      {"only min_rad",
       [](auto& c) {
         // Half a pair of limits is refused even for an uncalibrated joint, which may otherwise go
         // without limits.
         c.joints[4].calibrated = false;
         c.joints[4].max_rad.reset();
       },
       "left_ankle: complete finite min_rad/max_rad required", nullptr},
      {"uncalibrated without limits cannot be motion enabled",
       [](auto& c) {
         // This is refused by `validate` itself, because `motion_enabled` is still true. The next
         // case clears that flag and the same joint passes.
         c.joints[4].calibrated = false;
         c.joints[4].min_rad.reset();
         c.joints[4].max_rad.reset();
       },
       motion, motion},
      {"uncalibrated without limits reads while commissioning",
       [](auto& c) {
         c.motion_enabled = false;
         c.joints[4].calibrated = false;
         c.joints[4].min_rad.reset();
         c.joints[4].max_rad.reset();
       },
       nullptr, commissioning},
      {"calibrated without limits",
       [](auto& c) {
         c.joints[4].min_rad.reset();
         c.joints[4].max_rad.reset();
       },
       "left_ankle: complete finite min_rad/max_rad required", nullptr},
      {"limits reversed", [](auto& c) { std::swap(c.joints[0].min_rad, c.joints[0].max_rad); },
       "left_hip_yaw: complete finite min_rad/max_rad required", nullptr},
      {"NaN limit", [](auto& c) { c.joints[0].max_rad = NAN; },
       "left_hip_yaw: complete finite min_rad/max_rad required", nullptr},
      {"limit past count 4095",
       [](auto& c) {
         c.joints[0].zero_raw = 4000;
         c.joints[0].max_rad = 0.2;  // 4000 + 130 counts
       },
       "left_hip_yaw: calibrated limits cross the single-turn encoder boundary", nullptr},
      {"limit below count 0",
       [](auto& c) {
         // With direction -1 a positive angle lowers the count: 0.5 rad is about 326 counts, so
         // the upper limit lands near 10 - 326 = -316.
         c.joints[0].zero_raw = 10;
         c.joints[0].direction = -1;
         c.joints[0].max_rad = 0.5;
       },
       "left_hip_yaw: calibrated limits cross the single-turn encoder boundary", nullptr},
      {"Home outside the limits", [](auto& c) { c.joints[2].max_rad = -0.5; },
       "left_hip_pitch: limits exclude official home angle -0.4579", nullptr},
      {"mount not unit",
       [](auto& c) {
         // The length is the square root of 1.01, about 1.005, which is already too far from 1.
         c.imu_mount_quat = {1.0, 0.1, 0.0, 0.0};
       },
       "IMU mounting quaternion must be finite unit length [w,x,y,z]", nullptr},
      {"mount NaN", [](auto& c) { c.imu_mount_quat[3] = NAN; },
       "IMU mounting quaternion must be finite unit length [w,x,y,z]", nullptr},
      {"verified current scale zero", [](auto& c) { c.current_ma_per_count = 0.0; },
       "verified ZO1910 current scale must be positive and finite", nullptr},
      {"unverified current scale zero",
       [](auto& c) {
         // The scale is checked only once the units are marked verified, so a zero is accepted
         // until then.
         c.units_verified = false;
         c.current_ma_per_count = 0.0;
       },
       nullptr, nullptr},
      {"fourteen joints", [](auto& c) { c.joints.pop_back(); },
       "Feetech configuration requires all 15 joints in official policy order", nullptr},
      {"motion enabled without verified mount", [](auto& c) { c.imu_mount_verified = false; },
       motion, nullptr},
      {"motion not enabled", [](auto& c) { c.motion_enabled = false; }, nullptr, commissioning},
      {"not enabled and unverified",
       [](auto& c) {
         // With both flags cleared, the message about `motion_enabled` wins over the one about the
         // mount.
         c.motion_enabled = false;
         c.imu_mount_verified = false;
       },
       nullptr, commissioning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh calibration for each case, so that one case's damage does not carry over to the
    // next.
    FeetechCalibration calibration = fixtures::commissioned();
    c.spoil(calibration);
    auto valid = calibration.validate(home);
    auto motion_ok = calibration.check_motion_allowed(home);
    if (c.validate_text) {
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().text, c.validate_text);
      ASSERT_FALSE(motion_ok);
      EXPECT_EQ(motion_ok.error().text, c.validate_text);
      continue;
    }
    // The streamed error is evaluated only if the expectation fails, so `error()` is not called on
    // a successful result.
    EXPECT_TRUE(valid) << valid.error().text;
    if (c.motion_text) {
      ASSERT_FALSE(motion_ok);
      EXPECT_EQ(motion_ok.error().text, c.motion_text);
    } else {
      EXPECT_TRUE(motion_ok) << motion_ok.error().text;
    }
  }
}

TEST(FeetechCalibration, EmptyCalibrationReadsButRefusesMotion) {
  std::array<std::uint8_t, 15> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint8_t>(30 + i);
  const FeetechCalibration empty = FeetechCalibration::uncalibrated(ids);
  ASSERT_EQ(empty.joints.size(), 15u);
  EXPECT_EQ(empty.joints[14].name, "right_ankle");
  EXPECT_EQ(empty.joints[14].id, 44);
  EXPECT_EQ(empty.joints[14].zero_raw, 2048);
  // w and y are both the square root of one half: a quarter turn about the y axis. The length is
  // 1, so the default mount validates although it is not marked as verified.
  EXPECT_EQ(empty.imu_mount_quat[0], 0.7071067811865476);
  EXPECT_EQ(empty.imu_mount_quat[2], 0.7071067811865476);
  EXPECT_TRUE(empty.validate(home));
  EXPECT_EQ(empty.check_motion_allowed(home).error().text,
            "Feetech motion_enabled is false; complete commissioning first");

  // `uncalibrated` takes the IDs as given. It is `validate` that refuses 200, the IMU's ID.
  ids[3] = 200;
  EXPECT_EQ(FeetechCalibration::uncalibrated(ids).validate(home).error().text,
            "invalid Feetech joint mapping at index 3 (left_knee)");
}

TEST(FeetechCalibration, CountsBecomeAnglesBySenseAndZero) {
  JointCalibration joint = limited("mouth", 1000, -1, std::nullopt, std::nullopt);
  // 2024 - 1000 = 1024 counts, a quarter of 4096 and so pi/2; direction -1 turns the sign.
  EXPECT_DOUBLE_EQ(angle_from_raw(joint, 2024), -std::numbers::pi / 2);
  // Raw counts are signed and are not wrapped into one turn: -24 - 1000 = -1024 counts, which
  // direction -1 makes +pi/2.
  EXPECT_DOUBLE_EQ(angle_from_raw(joint, -24), std::numbers::pi / 2);
  joint.calibrated = false;
  // An uncalibrated joint gives NaN instead of an error, so a caller has to test the angle before
  // using it.
  EXPECT_TRUE(std::isnan(angle_from_raw(joint, 2024)));
}

TEST(FeetechCalibration, TargetsAreClampedIntoTheLimitsAndCounted) {
  const double step = 2 * std::numbers::pi / 4096;
  // Direction -1 means that positive targets lower the count: ten steps give 2048 - 10 = 2038. The
  // flag tells whether a limit changed the target; rounding to a whole count does not set it.
  const JointCalibration joint = limited("neck_pitch", 2048, -1, -1.0, 1.0);
  struct Case {
    double target;
    std::uint16_t count;
    bool clamped;
  } cases[] = {
      {0.0, 2048, false},         {10 * step, 2038, false},
      {-0.5 * step, 2049, false},  // 2048.5 rounds away from zero
      {1.5, 2048 - 652, true},     // clamped to 1.0 rad = 651.9 counts
      {-7.0, 2048 + 652, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto goal = raw_from_target(joint, c.target);
    ASSERT_TRUE(goal) << goal.error().text;
    EXPECT_EQ(goal->count, c.count);
    EXPECT_EQ(goal->clamped, c.clamped);
  }
}

TEST(FeetechCalibration, TargetsAreRefusedInOrder) {
  // The last case sets the zero to 4000, so the target of 0.5 rad lies within the limits but needs
  // about 4000 + 326 = 4326, past count 4095. It is refused instead of being clamped to the last
  // count.
  const JointCalibration good = limited("mouth", 2048, 1, -1.0, 1.0);
  struct Case {
    const char* label;
    std::function<void(JointCalibration&)> spoil;
    double target;
    const char* text;
  } cases[] = {
      {"NaN", [](auto&) {}, NAN, "mouth: target requires a calibrated joint and finite angle"},
      {"infinite", [](auto&) {}, INFINITY,
       "mouth: target requires a calibrated joint and finite angle"},
      {"uncalibrated", [](auto& j) { j.calibrated = false; }, 0.0,
       "mouth: target requires a calibrated joint and finite angle"},
      {"no limits", [](auto& j) { j.max_rad.reset(); }, 0.0, "mouth: joint limits missing"},
      {"reversed limits", [](auto& j) { j.min_rad = 2.0; }, 0.0, "mouth: invalid joint limits"},
      {"beyond the turn", [](auto& j) { j.zero_raw = 4000; }, 0.5,
       "mouth: target outside single-turn encoder range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    JointCalibration joint = good;
    c.spoil(joint);
    auto goal = raw_from_target(joint, c.target);
    ASSERT_FALSE(goal);
    EXPECT_EQ(goal.error().text, c.text);
  }
}

}  // namespace
}  // namespace zorl_control::feetech
