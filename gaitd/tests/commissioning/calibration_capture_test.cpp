// Capture and IMU-mount confirmation on the commissioning thread's side:
// what they compute, what they refuse, and what they save.
#include "gaitd/commissioning/calibration_capture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numbers>
#include <cmath>
#include <limits>
#include <vector>

#include "gaitd/seam/calibration_report.hpp"
#include "json/writer.hpp"
#include "testing/temp_folder.hpp"
#include "zorl_control/body/feetech/feetech_calibration_file.hpp"

namespace gaitd::commissioning {
namespace {

using zorl_control::feetech::FeetechCalibration;
using Capture = rpc::BusCommand::Capture;

// ID 20 stands first, so joints[0] in the checks below is joint 20.
constexpr std::array<std::uint8_t, 15> kIds = {20, 21, 22, 23, 24, 30, 31, 32,
                                               33, 34, 10, 11, 12, 13, 14};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

FeetechCalibration uncalibrated() { return FeetechCalibration::uncalibrated(kIds); }

LatestStatus joint_20_at(std::int32_t position) {
  LatestStatus latest;
  latest[20].signed_position = position;
  return latest;
}

Capture capture(double angle, std::int8_t direction, double min, double max) {
  return Capture{.id = 20, .angle_deg = angle, .direction = direction, .min_deg = min, .max_deg = max};
}

TEST(CaptureCalibration, TheKnownAngleAndDirectionGiveTheZero) {
  struct Case {
    std::int8_t direction;
    std::uint16_t zero;
  };
  // 90 degrees are a quarter of 4096 counts. Direction 1 gives 3000 - 1024 = 1976, direction -1
  // gives 3000 + 1024 = 4024.
  for (const Case c : {Case{1, 1976}, Case{-1, 4024}}) {
    SCOPED_TRACE(static_cast<int>(c.direction));
    FeetechCalibration live = uncalibrated();
    live.motion_enabled = false;
    auto captured = capture_calibration(live, joint_20_at(3000), capture(90, c.direction, -5, 120));
    ASSERT_TRUE(captured) << captured.error().text;
    const auto& joint = captured->calibration.joints[0];
    EXPECT_EQ(joint.zero_raw, c.zero);
    EXPECT_EQ(joint.direction, c.direction);
    EXPECT_TRUE(joint.calibrated);
    // The command's limits are in degrees, the calibration's in radians.
    EXPECT_DOUBLE_EQ(*joint.min_rad, -5 * std::numbers::pi / 180);
    EXPECT_DOUBLE_EQ(*joint.max_rad, 120 * std::numbers::pi / 180);
    EXPECT_EQ(captured->position_raw, 3000);
    EXPECT_EQ(live, uncalibrated());  // the live one is untouched
  }
}

TEST(CaptureCalibration, RefusesWithTheFirstFailedCheck) {
  struct Case {
    const char* name;
    LatestStatus latest;
    Capture command;
    const char* refusal;
  };
  const char* needs = "capture needs direction -1/+1 and finite min < max containing the measured angle";
  // Valid except for the ID, so the refusal can come from nothing else.
  Capture unknown = capture(0, 1, -5, 5);
  unknown.id = 99;
  // In the boundary case the zero is 4000; 120 degrees are about 1365 counts, so the upper limit
  // would lie near 5365, beyond 4095. In the last case 10 degrees at 2048 give a usable zero, but
  // limits of 5 to 20 leave out angle 0, which is refused with the joint's name.
  const std::vector<Case> cases = {
      {"min equals max", joint_20_at(2048), capture(0, 1, 10, 10), needs},
      {"NaN angle", joint_20_at(2048), capture(kNaN, 1, -5, 5), needs},
      {"direction 0", joint_20_at(2048), capture(0, 0, -5, 5), needs},
      {"angle outside the limits", joint_20_at(2048), capture(20, 1, -5, 5), needs},
      {"no status", joint_20_at(2048), unknown, "ID 99 is not a configured joint"},
      // 3.55078125 degrees are 40.4 counts: from position 40 the zero is -0.4.
      {"zero below 0", joint_20_at(40), capture(3.55078125, 1, -5, 5),
       "calculated zero is outside 0..4095; check angle and direction"},
      {"limits across the boundary", joint_20_at(4000), capture(0, 1, -30, 120),
       "joint limits cross the single-turn encoder boundary"},
      {"limits that leave out home", joint_20_at(2048), capture(10, 1, 5, 20),
       "bus transaction failed: left_hip_yaw: limits exclude official home angle 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto captured = capture_calibration(uncalibrated(), c.latest, c.command);
    // ASSERT stops the test here because error() must not be read from a successful result.
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error().text, c.refusal);
  }
}

TEST(CaptureCalibration, AZeroOfExactly4095Passes) {
  // 45 degrees are 512 counts, counted down from the zero with direction -1.
  auto captured = capture_calibration(uncalibrated(), joint_20_at(4095 - 512), capture(45, -1, 0, 46));
  ASSERT_TRUE(captured) << captured.error().text;
  EXPECT_EQ(captured->calibration.joints[0].zero_raw, 4095);
}

TEST(FinishCapture, SavesMakesLiveAndAnswersWithTheReport) {
  testing::TempFolder folder("capture");
  // The test does not create cal itself; the save has to cope with that.
  const auto path = folder / "cal" / "zo1910-calibration.toml";
  FeetechCalibration live = uncalibrated();
  live.motion_enabled = false;
  const Capture command = capture(90, 1, -5, 120);
  auto captured = capture_calibration(live, joint_20_at(3000), command);
  ASSERT_TRUE(captured);
  // Copied now, because captured is moved into finish_capture.
  const FeetechCalibration expected = captured->calibration;

  auto answer = finish_capture(live, path, std::move(*captured), command);
  ASSERT_TRUE(answer) << answer.error().text;
  // The same calibration must be live in memory and come back from the file, so that a restart
  // would load what is in use now.
  EXPECT_EQ(live, expected);
  EXPECT_EQ(zorl_control::feetech::read_calibration_file(path).value(), expected);
  const auto& object = answer->as_object();
  // Compared with a report on the live calibration as it is now, after the capture has replaced
  // it.
  EXPECT_EQ(json::to_string(*object.find("calibration")), json::to_string(calibration_status(live, path)));
  EXPECT_EQ(json::to_string(*object.find("id")), "20");
  // The angle is written as a floating-point number, hence 90.0, while the ID and the position are
  // integers.
  EXPECT_EQ(json::to_string(*object.find("known_angle_deg")), "90.0");
  EXPECT_EQ(json::to_string(*object.find("position_raw")), "3000");
  EXPECT_EQ(json::to_string(*object.find("saved")), "true");
  // The count catches any member not checked above.
  EXPECT_EQ(object.size(), 5u);
}

TEST(FinishCapture, AFailedSaveKeepsTheLiveCalibration) {
  testing::TempFolder folder("capture");
  // The calibration's folder is a file: nothing can be saved under it.
  const auto blocker = folder.write("cal", "");
  FeetechCalibration live = uncalibrated();
  const Capture command = capture(90, 1, -5, 120);
  auto captured = capture_calibration(live, joint_20_at(3000), command);
  ASSERT_TRUE(captured);
  auto answer = finish_capture(live, blocker / "zo1910-calibration.toml", std::move(*captured), command);
  EXPECT_FALSE(answer);
  // The live calibration may change only once the save has succeeded; otherwise memory and file
  // would disagree, and the capture would be lost at a restart.
  EXPECT_EQ(live, uncalibrated());
}

TEST(ConfirmImuMount, RefusesUnconfirmedAndAMountOfOtherThanFourValues) {
  const std::array<double, 3> three{1, 0, 0};
  auto unconfirmed = confirm_imu_mount(uncalibrated(), false, {});
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().text,
            "verify-imu requires --confirmed after checking the official mounting axes");
  auto short_mount = confirm_imu_mount(uncalibrated(), true, three);
  ASSERT_FALSE(short_mount);
  EXPECT_EQ(short_mount.error().text, "mount-wxyz needs exactly four values: w,x,y,z");
}

TEST(ConfirmImuMount, KeepsOrReplacesTheMountAndAlwaysClearsMotion) {
  FeetechCalibration live = uncalibrated();
  // Set beforehand so that the check below shows the flag being cleared, not merely left at its
  // default.
  live.motion_enabled = true;
  // An empty mount means keep the present one; it does not count as a wrong number of values.
  auto kept = confirm_imu_mount(live, true, {});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->imu_mount_quat, live.imu_mount_quat);
  EXPECT_TRUE(kept->imu_mount_verified);
  EXPECT_FALSE(kept->motion_enabled);

  const std::array<double, 4> level{1, 0, 0, 0};
  auto replaced = confirm_imu_mount(live, true, level);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->imu_mount_quat, level);
}

TEST(FinishImuVerification, ABrokenMountIsRefusedBySaveAndNothingChanges) {
  testing::TempFolder folder("verify");
  const auto path = folder / "zo1910-calibration.toml";
  FeetechCalibration live = uncalibrated();
  // There are four values, so confirm_imu_mount accepts them, but their length is 2. Unit length
  // is checked when the calibration is saved, and that refusal must leave both the live
  // calibration and the folder as they were.
  const std::array<double, 4> not_unit{2, 0, 0, 0};
  auto answer = finish_imu_verification(live, path, confirm_imu_mount(live, true, not_unit).value());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text,
            "bus transaction failed: IMU mounting quaternion must be finite unit length [w,x,y,z]");
  EXPECT_EQ(live, uncalibrated());
  EXPECT_FALSE(std::filesystem::exists(path));

  // The same path and calibration work with the mount kept, so the refusal above was down to the
  // quaternion alone.
  auto saved = finish_imu_verification(live, path, confirm_imu_mount(live, true, {}).value());
  ASSERT_TRUE(saved);
  EXPECT_TRUE(live.imu_mount_verified);
  EXPECT_EQ(json::to_string(*saved), json::to_string(calibration_status(live, path)));
}

TEST(CalibrationStatus, AnUncalibratedCalibrationListsEveryJointAndWhyMotionIsRefused) {
  const json::Value report = calibration_status(uncalibrated(), "/tmp/cal.toml");
  const auto& object = report.as_object();
  json::Array names;
  for (const auto name : zorl_control::io::JOINT_NAMES) names.emplace_back(std::string(name));
  // Compared as text, so the names must match JOINT_NAMES in order as well as in number.
  EXPECT_EQ(json::to_string(*object.find("uncalibrated_joints")), json::to_string(json::Value(names)));
  // With nothing calibrated this is a text and not null or a flag; its wording is left open here.
  EXPECT_TRUE(object.find("motion_validation")->is_string());
  EXPECT_EQ(object.find("note")->as_string(),
            "Capture uses a manually known joint angle; encoder center is not joint zero.");
  EXPECT_EQ(object.find("calibration_path")->as_string(), "/tmp/cal.toml");
}

}  // namespace
}  // namespace gaitd::commissioning
