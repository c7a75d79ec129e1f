// The calibration file's text as a save writes it, and that it reads back.
#include "zorl_control/body/feetech/feetech_calibration_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "feetech_fixtures.hpp"
#include "testing/temp_folder.hpp"

namespace zorl_control::feetech {
namespace {

const std::filesystem::path GOLDEN = ZORL_CONTROL_GOLDEN;

// These IDs are part of the golden file's text, so changing one here means changing that file as
// well.
constexpr std::array<std::uint8_t, io::JOINT_COUNT> DEFAULT_IDS = {20, 21, 22, 23, 24, 30, 31, 32,
                                                                   33, 34, 10, 11, 12, 13, 14};

TEST(CalibrationText, TheEmptyCalibrationIsWrittenExactlyAndReadsBackEqual) {
  const FeetechCalibration empty = FeetechCalibration::uncalibrated(DEFAULT_IDS);
  const std::string text = calibration_text(empty);
  EXPECT_EQ(text, testing::file_text(GOLDEN / "uncalibrated_calibration.toml"));
  auto read = FeetechCalibration::read(text);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(*read, empty);
}

TEST(CalibrationText, MeasuredLimitsAndSensesReadBackEqual) {
  FeetechCalibration calibration = fixtures::commissioned();
  // Values at the edge: the reversed sense, and a zero at the lowest count.
  calibration.joints[3].direction = -1;
  calibration.joints[3].zero_raw = 0;
  // With this name the calibration would no longer validate. Writing and reading do not check the
  // names, so the text must still survive the round trip.
  calibration.joints[9].name = "a \"quoted\"\tname\\";  // the writer quotes whatever it gets
  calibration.imu_mount_quat = {0.5, -0.5, 0.5, -0.5};
  const std::string text = calibration_text(calibration);
  // The match stops before the value of `min_rad`, which depends on the default Home angle.
  EXPECT_NE(text.find("\n[[joints]]\nname = \"left_hip_yaw\"\nid = 1\nzero_raw = 2048\n"
                      "direction = 1\ncalibrated = true\nmin_rad = "),
            std::string::npos)
      << text;
  auto read = FeetechCalibration::read(text);
  ASSERT_TRUE(read) << read.error().text << "\n" << text;
  EXPECT_EQ(*read, calibration);
  // Writing what was read gives the same text again, so reading and writing cause no drift.
  EXPECT_EQ(calibration_text(*read), text);
}

TEST(CalibrationText, FloatsAreExactWithoutExponents) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    const char* written;
  };
  // Whole numbers keep their ".0" because TOML would read a bare 0 as an integer. For the same
  // reason 1e20 is written with all its digits and a fraction.
  const Case cases[] = {
      {0.0, "0.0"},   {-0.0, "-0.0"},      {6.5, "6.5"},
      {0.1, "0.1"},   {1e-7, "0.0000001"}, {1e20, "100000000000000000000.0"},
      {inf, "inf"},   {-inf, "-inf"},      {nan, "nan"},
      {-nan, "-nan"},
  };
  for (const Case& c : cases) {
    FeetechCalibration calibration = FeetechCalibration::uncalibrated(DEFAULT_IDS);
    calibration.current_ma_per_count = c.value;
    const std::string text = calibration_text(calibration);
    // The line breaks on both sides make this match a whole line, so extra digits after the
    // expected value would not pass.
    const std::string line = "\ncurrent_ma_per_count = " + std::string(c.written) + "\n";
    EXPECT_NE(text.find(line), std::string::npos) << c.written << " not in\n" << text;
    auto read = FeetechCalibration::read(text);
    ASSERT_TRUE(read) << c.written << ": " << read.error().text;
    // NaN is unequal even to itself, so it needs its own check. Its sign is checked only in the
    // written text.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(read->current_ma_per_count)) << c.written;
    } else {
      EXPECT_EQ(read->current_ma_per_count, c.value) << c.written;
      // 0.0 and -0.0 compare equal, so a lost sign would pass the line above.
      EXPECT_EQ(std::signbit(read->current_ma_per_count), std::signbit(c.value)) << c.written;
    }
  }
}

}  // namespace
}  // namespace zorl_control::feetech
