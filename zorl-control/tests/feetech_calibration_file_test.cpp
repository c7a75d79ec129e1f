// Reading the native bus's calibration file from its TOML text.
#include "zorl_control/body/feetech/feetech_calibration_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_folder.hpp"

namespace zorl_control::feetech {
namespace {

// Fifteen rows in joint order with IDs 1..15; `extra_row` goes into the
// first row, `root` above the rows.
std::string calibration_text(const std::string& root = "", const std::string& extra_row = "") {
  // `root` must come before the first `[[joints]]` header: in TOML, a key after that header
  // belongs to the row, so a root field placed lower would be read as a field of a joint.
  std::string text = root + "\n";
  for (std::size_t i = 0; i < io::JOINT_COUNT; ++i) {
    text += "[[joints]]\nname = \"" + std::string(io::JOINT_NAMES[i]) +
            "\"\nid = " + std::to_string(i + 1) + "\nzero_raw = 2048\ndirection = 1\n";
    // Only the first row gets `extra_row`. It has to be added before the next header is written,
    // or it would land in row 1.
    if (i == 0) text += extra_row + "\n";
  }
  return text;
}

TEST(CalibrationFile, OnlyJointsGivesTheDefaults) {
  auto read = FeetechCalibration::read(calibration_text());
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_FALSE(read->motion_enabled);
  EXPECT_FALSE(read->imu_mount_verified);
  EXPECT_FALSE(read->units_verified);
  EXPECT_EQ(read->imu_mount_quat, FILE_DEFAULT_IMU_MOUNT);
  EXPECT_EQ(read->current_ma_per_count, 0.0);
  ASSERT_EQ(read->joints.size(), io::JOINT_COUNT);
  EXPECT_EQ(read->joints[14].name, "right_ankle");
  EXPECT_EQ(read->joints[14].id, 15);
  EXPECT_FALSE(read->joints[0].calibrated);
  // The limit is an optional, so this checks that it is absent; a limit of 0.0 would fail here.
  EXPECT_FALSE(read->joints[0].min_rad);
  // Rows without limits validate because `motion_enabled` defaults to false. With it set to true,
  // the same rows would be refused.
  EXPECT_TRUE(read->validate());
}

// Rows may also be inline tables with their keys in any order. The other tests use `[[joints]]`
// headers.
TEST(CalibrationFile, EveryMemberInAnyForm) {
  const std::string text = R"(
units_verified = true
current_ma_per_count = 6.5
imu_mount_quat = [1.0, 0.0, 0.0, 0.0]
imu_mount_verified = true
motion_enabled = false
joints = [
  { direction = -1, zero_raw = 100, id = 7, name = "left_hip_yaw", calibrated = true, min_rad = -0.5, max_rad = 0.5 },
]
)";
  auto read = FeetechCalibration::read(text);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_TRUE(read->units_verified);
  EXPECT_EQ(read->current_ma_per_count, 6.5);
  // The parentheses around the array keep the commas inside its braces from splitting the macro's
  // arguments.
  EXPECT_EQ(read->imu_mount_quat, (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
  // Reading accepts a single row. The demand for all 15 joints in order belongs to `validate`,
  // which is not called here.
  ASSERT_EQ(read->joints.size(), 1u);
  const JointCalibration& row = read->joints[0];
  EXPECT_EQ(row.direction, -1);
  EXPECT_EQ(row.zero_raw, 100);
  EXPECT_EQ(row.id, 7);
  EXPECT_TRUE(row.calibrated);
  EXPECT_EQ(row.min_rad, -0.5);
  EXPECT_EQ(row.max_rad, 0.5);
}

TEST(CalibrationFile, RefusalsNameTheMember) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  // The two numeric cases pass the limits of their field types: an ID of 300 exceeds the 255 of a
  // u8, and a direction of 200 exceeds the 127 of an i8. Both are refused while reading, before
  // any rule about joints applies.
  const Case cases[] = {
      {"motion_enabled = true\n", "missing field `joints`"},
      {"[[joints]]\nname = \"left_hip_yaw\"\nid = 1\ndirection = 1\n", "missing field `zero_raw`"},
      {calibration_text("colour = \"red\""),
       "unknown field `colour`, expected one of `motion_enabled`, `imu_mount_verified`, "
       "`imu_mount_quat`, `joints`, `current_ma_per_count`, `units_verified`"},
      {calibration_text("", "speed = 3"),
       "unknown field `speed`, expected one of `name`, `id`, `zero_raw`, `direction`, "
       "`calibrated`, `min_rad`, `max_rad`"},
      {calibration_text("imu_mount_quat = [1.0, 0.0, 0.0]"), "invalid length 3"},
      {"[[joints]]\nname = \"a\"\nid = 300\nzero_raw = 1\ndirection = 1\n", "u8"},
      {"[[joints]]\nname = \"a\"\nid = 3\nzero_raw = 1\ndirection = 200\n", "i8"},
      {"joints = [", ""},  // the TOML reader's own words
  };
  for (const Case& c : cases) {
    auto read = FeetechCalibration::read(c.text);
    ASSERT_FALSE(read) << c.text;
    // The refusal may stand anywhere in the error text. An empty refusal is found at position 0,
    // so the last case asks only that reading fails.
    EXPECT_NE(read.error().text.find(c.refusal), std::string::npos)
        << read.error().text << " lacks " << c.refusal;
  }
}

TEST(CalibrationFile, ADirectionOfTwoReadsButDoesNotValidate) {
  std::string text = calibration_text();
  // `find` returns the first match and 13 is the length of "direction = 1", so only row 0 changes.
  // A 2 fits the field's type, which is why `read` takes it and only `validate` refuses it.
  text.replace(text.find("direction = 1"), 13, "direction = 2");
  auto read = FeetechCalibration::read(text);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_FALSE(read->validate());
}

TEST(CalibrationFile, FileFailuresStartWithThePath) {
  testing::TempFolder folder("calibration");
  const auto missing = folder / "absent.toml";
  auto absent = read_calibration_file(missing);
  ASSERT_FALSE(absent);
  // `rfind` with position 0 can match only at the start of the text, so a result of 0 means that
  // the error begins with the path.
  EXPECT_EQ(absent.error().text.rfind(missing.string() + ": ", 0), 0u) << absent.error().text;

  const auto broken = folder.write("broken.toml", "motion_enabled = true\n");
  auto refused = read_calibration_file(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text.rfind(broken.string() + ": missing field `joints`", 0), 0u)
      << refused.error().text;

  auto good = read_calibration_file(folder.write("good.toml", calibration_text()));
  ASSERT_TRUE(good) << good.error().text;
  EXPECT_EQ(good->joints.size(), io::JOINT_COUNT);
}

}  // namespace
}  // namespace zorl_control::feetech
