// The lenient reading: unknown entries dropped with one warning, a second
// reading that fails after it, the section aliases, and the strict reading
// that refuses what the lenient one only warns about.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gaitd_params/params.hpp"
#include "param_file.hpp"
#include "zorl/log.hpp"

namespace gaitd_params {
namespace {

using ::testing::HasSubstr;
using testing::holds;
using ::testing::Not;
using testing::ParamDir;
using ::testing::StartsWith;

// Must match the logged message to the letter, since the tests find the warning by its whole text.
constexpr std::string_view UNKNOWN_KEYS =
    "this build has no such keys; they are ignored and their values do nothing";

// What one load of a file with unknown entries gives: the values, and the one
// warning's `ignored` field.
struct Lenient {
  std::string_view text;
  std::string ignored;
};

// An unknown section is named once in brackets, without the keys inside it; an unknown key in a
// known section is named section.key. The order is that of the characters, and '[' comes before
// the small letters. The first case therefore gives [lights], safety.speed, volume, though volume
// stands first in the file. A known section of the wrong shape, such as safety = 3 or [[bus]], is
// dropped whole and named without brackets.
TEST(Load, UnknownEntriesAreDroppedWithOneSortedWarning) {
  ParamDir dir;
  const Lenient cases[] = {
      {"volume = 3\n[lights]\non = true\n[safety]\nspeed = 2\ndeadman_ms = 300\n",
       "[lights], safety.speed, volume"},
      {"[lights]\nvolume = 3\n[audio]\nvolume = 2\n", "[lights], audio.volume"},
      {"[lights]\n[audio]\nvolume = 2\n[x]\n", "[lights], [x], audio.volume"},
      {"safety = 3\n", "safety"},
      {"audio = 1\n", "audio"},
      {"[[bus]]\nport = \"x\"\n", "bus"},
      {"when = 1979-05-27\n", "when"},
      {"[imu_head]\nenabled = true\nstray = 1\n", "[imu_head]"},
      {"[media]\nstray = 1\nquality = \"360p30\"\n", "media.stray"},
      {"[policy]\nstray = 1\n[[policy.skill]]\nname = \"a\"\nduration = 1\n", "policy.stray"},
  };
  for (const Lenient& c : cases) {
    zorl::log::Capture capture;
    auto params = dir.load_text(c.text);
    ASSERT_TRUE(params.has_value()) << c.text << params.error().text();
    auto warnings = capture.with_message(UNKNOWN_KEYS);
    // Counts all records and not just the matching ones, so a second message of any other kind
    // would fail here too.
    ASSERT_EQ(capture.records().size(), 1u) << c.text;
    ASSERT_EQ(warnings.size(), 1u) << c.text;
    EXPECT_EQ(warnings[0].level, zorl::log::Level::warn);
    EXPECT_EQ(warnings[0].target, "gaitd_params");
    EXPECT_EQ(warnings[0].field("ignored"), c.ignored) << c.text;
    EXPECT_EQ(warnings[0].field("path"), (dir.root() / "gaitd.toml").string());
  }
}

// Dropping works entry by entry: speed goes, while deadman_ms and limp_fall in the same section
// keep the values from the file.
TEST(Load, KnownValuesSurviveBesideUnknownOnes) {
  ParamDir dir;
  auto params = dir.load_text(
      "volume = 3\n[lights]\n[safety]\nspeed = 2\ndeadman_ms = 300\nlimp_fall = true\n"
      "[audio]\nvolume = 2\ndevice = \"hw:1,0\"\n");
  ASSERT_TRUE(params.has_value()) << params.error().text();
  SafetyParams expected_safety;
  expected_safety.deadman_ms = 300;
  expected_safety.limp_fall = true;
  EXPECT_EQ(params->safety, expected_safety);
  EXPECT_EQ(params->audio.device, "hw:1,0");

  // A number where a table belongs is dropped like an unknown key, and the section then has its
  // defaults instead of failing the load.
  auto not_a_table = dir.load_text("safety = 3\n");
  ASSERT_TRUE(not_a_table.has_value());
  EXPECT_EQ(not_a_table->safety, SafetyParams{});
}

// An unknown key stops the first reading. The unknown entries are then dropped with the warning,
// and what remains is read again. A fault found in that second reading fails the load, but its
// text has no line and column.
TEST(Load, SecondReadingFailureIsReportedWithoutPositionAfterTheWarning) {
  ParamDir dir;
  // Writing an empty file here yields the path that the later load_text calls write to again, so
  // the prefix holds for each case.
  const std::string prefix = "parsing " + dir.write("").string() + ": ";
  struct Case {
    std::string_view text;
    std::string ignored;
    std::string error;
  };
  // Dropping reaches top-level entries and the keys directly in a section, not the tables below.
  // In the second case media.stray is removed with a warning, while focal inside media.intrinsics
  // remains and is refused. The same goes for durations inside a skill.
  const Case cases[] = {
      {"stray = 1\n[control]\nhz = \"fast\"\n", "stray",
       prefix + "invalid type: string \"fast\", expected u32"},
      {"[media]\nstray = 1\n[media.intrinsics]\nwidth = 1\nheight = 1\nfx = 1\nfy = 1\ncx = 1\n"
       "cy = 1\nfocal = 2\n",
       "media.stray",
       prefix + "unknown field `focal`, expected one of `width`, `height`, `fx`, `fy`, `cx`, "
                "`cy`, `distortion`"},
      {"stray = 1\n[[policy.skill]]\nname = \"hop\"\ndurations = 1\n", "stray",
       prefix + "unknown field `durations`, expected one of `name`, `path`, `duration`, "
                "`command`, `unwind`, `unwind_s`, `chain`, `params`"},
  };
  for (const Case& c : cases) {
    zorl::log::Capture capture;
    auto params = dir.load_text(c.text);
    ASSERT_FALSE(params.has_value()) << c.text;
    EXPECT_TRUE(holds<LoadError::Parse>(params.error()));
    EXPECT_EQ(params.error().text(), c.error);
    EXPECT_THAT(params.error().text(), Not(HasSubstr(" at line ")));
    auto warnings = capture.with_message(UNKNOWN_KEYS);
    ASSERT_EQ(warnings.size(), 1u) << c.text;
    EXPECT_EQ(warnings[0].field("ignored"), c.ignored);
  }
}

// Zero fits the type of hz, so the second reading accepts it. The range test comes last, after the
// warning has been logged, and gives ControlHz rather than Parse.
TEST(Load, UnknownKeyWithOutOfRangeRateWarnsThenFailsOnTheRate) {
  ParamDir dir;
  zorl::log::Capture capture;
  auto params = dir.load_text("stray = 1\n[control]\nhz = 0\n");
  ASSERT_FALSE(params.has_value());
  EXPECT_TRUE(holds<LoadError::ControlHz>(params.error()));
  EXPECT_EQ(capture.with_message(UNKNOWN_KEYS).size(), 1u);
}

// When dropping entries would not help, the error of the first reading is returned with its
// position and nothing is logged. The same focal and durations faults lose their position in the
// test above only because an unknown key beside them forced a second reading.
TEST(Load, FaultsNoCleaningRemovesKeepTheFirstReadingsPosition) {
  ParamDir dir;
  const std::string prefix = "parsing " + dir.write("").string() + ": ";
  const std::pair<std::string_view, std::string> cases[] = {
      // A syntax error wins over the unknown key beside it.
      {"stray = 1\n[control]\nhz = = 3\n", " at line 3 column "},
      {"[media.intrinsics]\nwidth = 1\nheight = 1\nfx = 1\nfy = 1\ncx = 1\ncy = 1\nfocal = 2\n",
       "unknown field `focal`, expected one of `width`, `height`, `fx`, `fy`, `cx`, `cy`, "
       "`distortion` at line 8 column 1"},
      {"[[policy.skill]]\nname = \"hop\"\nduration = 1\nparams = { gain = 1 }\n",
       "unknown field `gain`, expected `action_scale` or `gain_ratio` at line 4 column 12"},
      {"[[policy.skill]]\nname = \"hop\"\ndurations = 1\n",
       "unknown field `durations`, expected one of `name`, `path`, `duration`, `command`, "
       "`unwind`, `unwind_s`, `chain`, `params` at line 3 column 1"},
  };
  for (const auto& [text, message] : cases) {
    zorl::log::Capture capture;
    auto params = dir.load_text(text);
    ASSERT_FALSE(params.has_value()) << text;
    EXPECT_TRUE(holds<LoadError::Parse>(params.error()));
    EXPECT_THAT(params.error().text(), StartsWith(prefix));
    // Matched as a part of the text because the syntax case pins only the line, not the parser's
    // wording or the column.
    EXPECT_THAT(params.error().text(), HasSubstr(message));
    EXPECT_TRUE(capture.records().empty()) << text;
  }
}

// detect is another name for zorl_detector, and imu_head for pad_imu_head_control. An alias used
// alone is read without a warning.
TEST(Load, SectionAliases) {
  ParamDir dir;
  struct Case {
    std::string_view text;
    bool detector_enabled;
    bool head_control_enabled;
    std::string ignored;  // empty: no warning
  };
  // The two columns of flags show which table was read. In the fourth case the detector stays off,
  // since enabled = true stood only under the dropped name. In the last one [lights] forces the
  // dropping of entries, which does not honour aliases, so [detect] goes too and its enabled =
  // true is lost.
  const Case cases[] = {
      {"[detect]\nenabled = true\n", true, false, ""},
      {"[imu_head]\nenabled = true\n", false, true, ""},
      {"detect = { enabled = true }\nimu_head = { enabled = true }\n", true, true, ""},
      // Given under both names: the first name is read, the second dropped.
      {"[detect]\nenabled = true\n[zorl_detector]\nhz = 1.0\n", false, false, "[detect]"},
      {"[detect]\nenabled = true\n[zorl_detector]\nenabled = true\n", true, false, "[detect]"},
      // Any other unknown key makes the second name count as unknown too.
      {"[detect]\nenabled = true\n[lights]\n", false, false, "[detect], [lights]"},
  };
  for (const Case& c : cases) {
    zorl::log::Capture capture;
    auto params = dir.load_text(c.text);
    ASSERT_TRUE(params.has_value()) << c.text << params.error().text();
    EXPECT_EQ(params->zorl_detector.enabled, c.detector_enabled) << c.text;
    EXPECT_EQ(params->pad_imu_head_control.enabled, c.head_control_enabled) << c.text;
    auto warnings = capture.with_message(UNKNOWN_KEYS);
    if (c.ignored.empty()) {
      EXPECT_TRUE(capture.records().empty()) << c.text;
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.text;
      EXPECT_EQ(warnings[0].field("ignored"), c.ignored);
    }
  }
  // The default hz is 2.0, so a value of 1.0 proves that the table under the first name was read
  // and not merely tolerated.
  auto both = dir.load_text("[detect]\n[zorl_detector]\nhz = 1.0\n");
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->zorl_detector.hz, 1.0);
}

// read_strict takes the text itself rather than a path, and its error is a plain string without
// the "parsing <path>" prefix that load puts in front.
TEST(ReadStrict, RefusesWhatLoadWouldOnlyWarnAboutAndTestsNoRange) {
  auto unknown = read_strict("[safety]\nspeed = 2\n");
  ASSERT_FALSE(unknown.has_value());
  // Only the first of the expected names is pinned, so keys may be added after it without touching
  // this test.
  EXPECT_THAT(unknown.error(),
              StartsWith("unknown field `speed`, expected one of `fall_gravity_z`"));
  EXPECT_THAT(unknown.error(), HasSubstr(" at line 2 column 1"));
  auto syntax = read_strict("[control\n");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_THAT(syntax.error(), HasSubstr(" at line 1 column "));
  // load would refuse both values, since hz begins at 1 and bitrate at 100000. Here they come
  // through unchanged, so a caller of read_strict has to test ranges for itself.
  auto out_of_range = read_strict("[control]\nhz = 0\n[media]\nbitrate = 1\n");
  ASSERT_TRUE(out_of_range.has_value()) << out_of_range.error();
  EXPECT_EQ(out_of_range->control.hz, 0u);
  EXPECT_EQ(out_of_range->media.bitrate, 1u);
}

}  // namespace
}  // namespace gaitd_params
