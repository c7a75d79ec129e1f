// Saving the calibration file with its previous and saved copies, in a real
// temporary folder.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "feetech_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/feetech/feetech_calibration_text.hpp"

namespace zorl_control::feetech {
namespace {

namespace fs = std::filesystem;

// In joint order, which is not ascending: index 0 has ID 20, index 5 has ID 30 and index 14 has ID
// 14. The IDs must stay distinct, since a shared ID does not validate and an invalid calibration
// is not saved.
constexpr std::array<std::uint8_t, io::JOINT_COUNT> DEFAULT_IDS = {20, 21, 22, 23, 24, 30, 31, 32,
                                                                   33, 34, 10, 11, 12, 13, 14};

// A save names its temporary after the target plus this suffix. The tests save within their own
// process, so they can plant a file under exactly the name the next save will want.
std::string pid_suffix() {
  return ".tmp." + std::to_string(::getpid());
}

// Every entry of a folder by name, with the bytes of each file ("->" and the
// target for a link).
std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The link check comes first because reading the entry would follow the link, and a link to
    // itself cannot be opened. Recording the target also shows when a link has been replaced by a
    // file.
    entries[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                                       : testing::file_text(entry.path());
  }
  return entries;
}

// `folder` must stay the first member and `dir` the second, since members are initialised in
// declaration order and the later paths are built from them. Nothing under `folder` is created
// here; the paths are only computed.
struct CalibrationFolder {
  testing::TempFolder folder{"calibration-save"};
  fs::path dir = folder / "robot" / "feetech-ft5";
  fs::path file = dir / "zo1910-calibration.toml";
  fs::path previous = dir / "zo1910-calibration.previous.toml";
  fs::path saved = dir / "zo1910-calibration.saved.toml";
};

// One flag differs from the uncalibrated state. That is enough to make the text differ, so a save
// has something to write, and the result still validates. Each call builds an equal value, so a
// test can save one and compare with another.
FeetechCalibration changed() {
  FeetechCalibration calibration = FeetechCalibration::uncalibrated(DEFAULT_IDS);
  calibration.imu_mount_verified = true;
  return calibration;
}

TEST(CalibrationSave, TheFirstSaveCreatesTheFolderTheFileAndTheSavedCopy) {
  CalibrationFolder at;
  const FeetechCalibration empty = FeetechCalibration::uncalibrated(DEFAULT_IDS);
  ASSERT_TRUE(empty.save(at.file));
  const std::string text = calibration_text(empty);
  // Comparing the whole folder also shows that no previous copy is made when nothing was replaced,
  // and that no temporary is left behind.
  EXPECT_EQ(listing(at.dir), (std::map<std::string, std::string>{
                                 {"zo1910-calibration.toml", text},
                                 {"zo1910-calibration.saved.toml", text},
                             }));
}

TEST(CalibrationSave, AnIdenticalSaveTouchesNothing) {
  CalibrationFolder at;
  const FeetechCalibration empty = FeetechCalibration::uncalibrated(DEFAULT_IDS);
  ASSERT_TRUE(empty.save(at.file));
  // Times set far back show any rewrite, however coarse the clock.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  // The times are set after the first save, which creates both files, and before the second, whose
  // effect is being checked.
  fs::last_write_time(at.file, long_ago);
  fs::last_write_time(at.saved, long_ago);
  const auto before = listing(at.dir);

  ASSERT_TRUE(empty.save(at.file));
  EXPECT_EQ(listing(at.dir), before);
  EXPECT_EQ(fs::last_write_time(at.file), long_ago);
  EXPECT_EQ(fs::last_write_time(at.saved), long_ago);
}

TEST(CalibrationSave, AChangedSaveKeepsTheBytesItReplaces) {
  // The leading comment would be lost if the old file were parsed and written again, so the
  // previous copy matches only if the bytes themselves are kept.
  CalibrationFolder at;
  // Written by hand, in a form no save produces.
  const std::string by_hand = "# bench robot\n" + calibration_text(fixtures::commissioned());
  at.folder.write("robot/feetech-ft5/zo1910-calibration.toml", by_hand);

  ASSERT_TRUE(changed().save(at.file));
  const std::string text = calibration_text(changed());
  EXPECT_EQ(listing(at.dir), (std::map<std::string, std::string>{
                                 {"zo1910-calibration.toml", text},
                                 {"zo1910-calibration.previous.toml", by_hand},
                                 {"zo1910-calibration.saved.toml", text},
                             }));
}

TEST(CalibrationSave, AnInvalidCalibrationWritesNothing) {
  CalibrationFolder at;
  FeetechCalibration short_one = FeetechCalibration::uncalibrated(DEFAULT_IDS);
  // With 14 joints the calibration fails validation, which has to happen before the save touches
  // the disk.
  short_one.joints.pop_back();
  auto saved = short_one.save(at.file);
  ASSERT_FALSE(saved);
  // The text after the first colon is the one `validate` gives; `save` puts "bus transaction
  // failed: " in front of it.
  EXPECT_EQ(saved.error().text,
            "bus transaction failed: Feetech configuration requires all 15 joints in official "
            "policy order");
  // The topmost folder of the path is checked, so creating even part of the path before validation
  // would fail the test.
  EXPECT_FALSE(fs::exists(at.folder / "robot"));
}

// A file that is there but cannot be read is never replaced: its calibration
// would be lost with no previous copy to recover it from.
TEST(CalibrationSave, AFileThatCannotBeReadIsLeftAsItIs) {
  CalibrationFolder at;
  // The fixture only computes its paths, so the folder has to exist before a link can be placed in
  // it.
  fs::create_directories(at.dir);
  fs::create_symlink(at.file.filename(), at.file);  // a link to itself never opens
  const auto before = listing(at.dir);

  auto saved = changed().save(at.file);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text,
            "cannot read " + at.file.string() + ": Too many levels of symbolic links");
  // The link is listed as "-> zo1910-calibration.toml", so replacing it, or adding a copy or a
  // temporary beside it, would change the listing.
  EXPECT_EQ(listing(at.dir), before);
}

// A process that died during a save leaves its temporary; the next process
// with that ID fails once, clears it, and saves on the next try.
TEST(CalibrationSave, AStaleTemporaryFailsOneSaveAndIsCleared) {
  struct Case {
    std::string stale;   // name of the stale temporary
    std::string target;  // the target the failure names
  };
  // The two cases stop the save at different steps: writing the new file, and keeping the old one
  // as the previous copy. In both, the calibration in place must survive.
  const Case cases[] = {
      {"zo1910-calibration.toml" + pid_suffix(), "zo1910-calibration.toml"},
      {"zo1910-calibration.previous.toml" + pid_suffix(), "zo1910-calibration.previous.toml"},
  };
  for (const Case& c : cases) {
    CalibrationFolder at;
    const std::string old_text = calibration_text(FeetechCalibration::uncalibrated(DEFAULT_IDS));
    // An old file with different content is needed, because a previous copy is made only when a
    // file is replaced. Without it the second case would never meet its stale temporary.
    at.folder.write("robot/feetech-ft5/zo1910-calibration.toml", old_text);
    at.folder.write("robot/feetech-ft5/" + c.stale, "half a calibration");

    auto failed = changed().save(at.file);
    ASSERT_FALSE(failed) << c.stale;
    // "File exists" shows that the temporary is created only if its name is free, so leftover
    // bytes are never reused. The message names the target, not the temporary.
    EXPECT_EQ(failed.error().text, "cannot save " + (at.dir / c.target).string() + ": File exists");
    EXPECT_EQ(testing::file_text(at.file), old_text) << c.stale;
    EXPECT_FALSE(fs::exists(at.dir / c.stale));
    // The saved copy must not appear when the main file was not replaced. The old file was planted
    // directly rather than saved, so no earlier copy exists either.
    EXPECT_FALSE(fs::exists(at.saved));

    ASSERT_TRUE(changed().save(at.file)) << c.stale;
    EXPECT_EQ(testing::file_text(at.file), calibration_text(changed()));
    // The failed attempt did not use up the old text: the retry still finds it in place and keeps
    // it as the previous copy.
    EXPECT_EQ(testing::file_text(at.previous), old_text);
  }
}

TEST(CalibrationSave, ASavedCopyThatCannotBeWrittenOnlyWarns) {
  CalibrationFolder at;
  ASSERT_TRUE(FeetechCalibration::uncalibrated(DEFAULT_IDS).save(at.file));
  // The first save writes the same text to the file and to its saved copy, so this also serves as
  // the text expected in the previous copy.
  const std::string old_text = testing::file_text(at.saved);
  // Only the saved copy's temporary is in the way; the main file and the previous copy can still
  // be written.
  at.folder.write("robot/feetech-ft5/zo1910-calibration.saved.toml" + pid_suffix(), "stale");

  // The capture has to start before the save, or the warning would be missed.
  zorl::log::Capture log(zorl::log::Level::warn);
  ASSERT_TRUE(changed().save(at.file));
  EXPECT_EQ(testing::file_text(at.file), calibration_text(changed()));
  EXPECT_EQ(testing::file_text(at.previous), old_text);
  // The saved copy keeps its older text, so after such a warning it lags behind the calibration
  // file, although the save reported success.
  EXPECT_EQ(testing::file_text(at.saved), old_text);
  // The stale temporary is cleared here too, so it cannot block the saved copy again at the next
  // save.
  EXPECT_FALSE(fs::exists(at.dir / ("zo1910-calibration.saved.toml" + pid_suffix())));

  const auto warnings = log.with_message("calibration saved without its saved copy");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].field("path"), at.file.string());
  EXPECT_EQ(warnings[0].field("error"), "cannot save " + at.saved.string() + ": File exists");
}

}  // namespace
}  // namespace zorl_control::feetech
