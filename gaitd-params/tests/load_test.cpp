// Loading the parameter file: missing and unreadable files, the strict and the
// lenient reading, the warning about unknown keys, and the two range tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "gaitd_params/params.hpp"
#include "param_file.hpp"
#include "zorl/log.hpp"

namespace gaitd_params {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ParamDir;
using ::testing::StartsWith;

constexpr std::string_view NO_FILE = "no params file; using defaults";
constexpr std::string_view UNKNOWN_KEYS =
    "this build has no such keys; they are ignored and their values do nothing";

template <class Variant>
bool holds(const LoadError& error) {
  return std::holds_alternative<Variant>(error.error);
}

TEST(Load, MissingOptionalFileGivesDefaultsWithOneWarning) {
  ParamDir dir;
  const auto path = dir.root() / "absent.toml";
  zorl::log::Capture capture;

  auto params = load(path, false);

  ASSERT_TRUE(params.has_value()) << params.error().text();
  EXPECT_EQ(*params, Params::defaults());
  EXPECT_EQ(params->bus.port, "/dev/ttyS2");
  EXPECT_EQ(params->control.hz, 50u);
  EXPECT_EQ(params->safety.deadman_ms, 500u);
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, zorl::log::Level::warn);
  EXPECT_EQ(records[0].target, "gaitd_params");
  EXPECT_EQ(records[0].message, NO_FILE);
  EXPECT_EQ(records[0].field("path"), path.string());
}

TEST(Load, UnreadableFilesAreReadErrors) {
  ParamDir dir;
  const auto absent = dir.root() / "absent.toml";
  const auto not_utf8 = dir.write("port = \"\xff\xfe\"\n", "latin1.toml");
  struct Case {
    std::filesystem::path path;
    bool must_exist;
    std::string source_start;
  };
  const Case cases[] = {
      {absent, true, "No such file or directory"},
      {dir.root(), false, "Is a directory"},
      {not_utf8, false, ""},
  };
  for (const Case& c : cases) {
    zorl::log::Capture capture;
    auto params = load(c.path, c.must_exist);
    ASSERT_FALSE(params.has_value()) << c.path;
    EXPECT_TRUE(holds<LoadError::Read>(params.error())) << params.error().text();
    EXPECT_THAT(params.error().text(),
                StartsWith("reading " + c.path.string() + ": " + c.source_start));
    EXPECT_TRUE(capture.records().empty()) << c.path;
  }
}

TEST(Load, EmptyOrCommentOnlyFileGivesDefaultsSilently) {
  ParamDir dir;
  for (std::string_view text : {"", "# nothing here\n\n   # still nothing\n", "\n\n"}) {
    zorl::log::Capture capture;
    auto params = dir.load_text(text);
    ASSERT_TRUE(params.has_value()) << params.error().text();
    EXPECT_EQ(*params, Params::defaults());
    EXPECT_TRUE(capture.records().empty()) << text;
  }
}

TEST(Load, ControlRateRange) {
  ParamDir dir;
  const auto path = dir.write("");
  const std::string shown = path.string();
  struct Case {
    std::string_view text;
    std::string error;  // empty: loads
  };
  const Case cases[] = {
      {"[control]\nhz = 1\n", ""},
      {"[control]\nhz = 1000\n", ""},
      {"[control]\nhz = 1001\n", shown + ": control.hz must be between 1 and 1000, got 1001"},
      {"[control]\nhz = 0\n", shown + ": control.hz must be between 1 and 1000, got 0"},
      {"control = { hz = 4294967295 }\n",
       shown + ": control.hz must be between 1 and 1000, got 4294967295"},
  };
  for (const Case& c : cases) {
    auto params = load(dir.write(c.text), true);
    if (c.error.empty()) {
      EXPECT_TRUE(params.has_value()) << c.text << params.error().text();
    } else {
      ASSERT_FALSE(params.has_value()) << c.text;
      EXPECT_TRUE(holds<LoadError::ControlHz>(params.error()));
      EXPECT_EQ(params.error().text(), c.error);
    }
  }
}

TEST(Load, ControlRateThatDoesNotFitIsAParseError) {
  ParamDir dir;
  const auto path = dir.write("");
  for (std::string_view text : {"[control]\nhz = -1\n", "[control]\nhz = 4294967296\n"}) {
    auto params = load(dir.write(text), true);
    ASSERT_FALSE(params.has_value()) << text;
    EXPECT_TRUE(holds<LoadError::Parse>(params.error()));
    EXPECT_THAT(params.error().text(), StartsWith("parsing " + path.string() + ": "));
    EXPECT_THAT(params.error().text(), HasSubstr("invalid value: "));
    EXPECT_THAT(params.error().text(), HasSubstr("expected u32 at line 2 column 6"));
  }
}

TEST(Load, ControlPeriodIsTheReciprocalRoundedToNanoseconds) {
  using std::chrono::nanoseconds;
  const std::pair<std::uint32_t, nanoseconds> cases[] = {
      {50, std::chrono::milliseconds(20)},  {1, std::chrono::seconds(1)},
      {1000, std::chrono::milliseconds(1)}, {3, nanoseconds(333'333'333)},
      {7, nanoseconds(142'857'143)},
  };
  for (const auto& [hz, period] : cases) {
    Params params;
    params.control.hz = hz;
    EXPECT_EQ(params.control_period(), period) << hz;
  }
  ParamDir dir;
  auto loaded = dir.load_text("[control]\nhz = 1000\n");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->control_period(), std::chrono::milliseconds(1));
}

TEST(Load, MediaBitrateRange) {
  ParamDir dir;
  const std::string shown = dir.write("").string();
  const std::string unit = " \u2014 the unit is bits, so 2 Mb/s is 2000000";
  struct Case {
    std::string_view text;
    std::string error;  // empty: loads
  };
  const Case cases[] = {
      {"[media]\nbitrate = 100000\n", ""},
      {"[media]\nbitrate = 20000000\n", ""},
      {"[media]\nbitrate = 2000\n",
       shown + ": media.bitrate must be between 100000 and 20000000 bits per second, got 2000" +
           unit},
      {"[media]\nbitrate = 99999\n",
       shown + ": media.bitrate must be between 100000 and 20000000 bits per second, got 99999" +
           unit},
      {"[media]\nbitrate = 20000001\n",
       shown + ": media.bitrate must be between 100000 and 20000000 bits per second, got 20000001" +
           unit},
      // The rate is tested first, and only its error is reported.
      {"[control]\nhz = 0\n[media]\nbitrate = 1\n",
       shown + ": control.hz must be between 1 and 1000, got 0"},
  };
  for (const Case& c : cases) {
    auto params = dir.load_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(params.has_value()) << c.text << params.error().text();
    } else {
      ASSERT_FALSE(params.has_value()) << c.text;
      EXPECT_EQ(params.error().text(), c.error);
    }
  }
}

TEST(Load, BitrateOfTheWrongKindIsRefusedByTheReader) {
  ParamDir dir;
  for (std::string_view text : {"[media]\nbitrate = 2000000.0\n", "[media]\nbitrate = -1\n",
                                "[media]\nbitrate = 4294967296\n"}) {
    auto params = dir.load_text(text);
    ASSERT_FALSE(params.has_value()) << text;
    EXPECT_TRUE(holds<LoadError::Parse>(params.error())) << params.error().text();
  }
  auto real = dir.load_text("[media]\nbitrate = 2000000.0\n");
  EXPECT_THAT(real.error().text(),
              HasSubstr("invalid type: floating point `2000000.0`, expected u32"));
}

TEST(Load, RefusalsCarryTheReadersTextWithLineAndColumn) {
  ParamDir dir;
  const std::string prefix = "parsing " + dir.write("").string() + ": ";
  const std::pair<std::string_view, std::string> cases[] = {
      {"[bus]\nprotocol = \"Feetech\"\n",
       "unknown variant `Feetech`, expected `dynamixel` or `feetech` at line 2 column 12"},
      {"[control]\nhz = \"fast\"\n",
       "invalid type: string \"fast\", expected u32 at line 2 column 6"},
      {"[safety]\ngain_limp = 65536\n",
       "invalid value: integer `65536`, expected u16 at line 2 column 13"},
      {"[safety]\ndeadman_ms = 500.0\n",
       "invalid type: floating point `500.0`, expected u64 at line 2 column 14"},
      {"[safety]\nlimp_fall = 1\n",
       "invalid type: integer `1`, expected a boolean at line 2 column 13"},
      {"[safety]\nlimp_fall_pose_gain = -1\n",
       "invalid value: integer `-1`, expected u16 at line 2 column 23"},
      {"[safety]\nbattery_empty_shutdown = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean at line 2 column 26"},
  };
  for (const auto& [text, message] : cases) {
    auto params = dir.load_text(text);
    ASSERT_FALSE(params.has_value()) << text;
    EXPECT_EQ(params.error().text(), prefix + message);
  }
}

TEST(Load, ErrorTextIsOneLineWhateverTheFileHolds) {
  ParamDir dir;
  const std::string prefix = "parsing " + dir.write("").string() + ": ";
  auto params = dir.load_text("[bus]\nprotocol = \"fee\\ntech\\r\\u0007\"\n");
  ASSERT_FALSE(params.has_value());
  EXPECT_EQ(params.error().text(),
            prefix +
                "unknown variant `fee\\ntech\\r\\u{7}`, expected `dynamixel` or `feetech` at "
                "line 2 column 12");
  auto tab = dir.load_text("[bus]\nprotocol = \"a\\tb\"\n");
  ASSERT_FALSE(tab.has_value());
  EXPECT_THAT(tab.error().text(), HasSubstr("unknown variant `a\\u{9}b`"));
}

std::string dotted_key(int parts) {
  std::string key = "a";
  for (int i = 1; i < parts; ++i) key += ".a";
  return key;
}

TEST(Load, NestingPastTheDepthLimitIsRefusedWithItsLine) {
  ParamDir dir;
  const std::string prefix = "parsing " + dir.write("").string() + ": ";
  const std::string tree = "tables and arrays nested deeper than 128 levels";
  const std::string key = "a dotted key of more than 128 parts";
  const std::string values = "arrays and inline tables nested deeper than 128 levels";
  struct Case {
    std::string text;
    std::string refusal;  // empty: loads, the unknown section dropped
    int line = 0;
  };
  const Case cases[] = {
      {"[lights]\n" + dotted_key(127) + " = 1\n", ""},
      {"[lights]\n" + dotted_key(128) + " = 1\n", tree, 2},
      {"[lights]\n" + dotted_key(129) + " = 1\n", key, 2},
      {"\n\n[" + dotted_key(20'000) + "]\n", key, 3},
      // more levels than a stack holds, in this reader and in the TOML library
      {"[lights]\n" + dotted_key(400'000) + " = 1\n", key, 2},
      {"[lights]\nx = " + std::string(200, '[') + "1" + std::string(200, ']') + "\n", values, 2},
      {"[lights]\nx = " + std::string(128, '[') + "1" + std::string(128, ']') + "\n", tree, 2},
  };
  for (const Case& c : cases) {
    auto params = dir.load_text(c.text);
    if (c.refusal.empty()) {
      EXPECT_TRUE(params.has_value()) << params.error().text();
    } else {
      ASSERT_FALSE(params.has_value());
      EXPECT_THAT(params.error().text(), StartsWith(prefix + c.refusal + " at line " +
                                                    std::to_string(c.line) + " column "));
    }
  }
}

TEST(Load, ValuesAtTheEdgeOfTheirTypeLoad) {
  ParamDir dir;
  auto params = dir.load_text(
      "[safety]\ndeadman_ms = 0\ngain_limp = 65535\nfall_gravity_z = -1\n"
      "[update_gate]\nmax_consecutive_errors = 4294967295\n");
  ASSERT_TRUE(params.has_value()) << params.error().text();
  EXPECT_EQ(params->safety.deadman_ms, 0u);
  EXPECT_EQ(params->safety.gain_limp, 65535u);
  EXPECT_EQ(params->safety.fall_gravity_z, -1.0);
  EXPECT_EQ(params->update_gate.max_consecutive_errors, 4294967295u);
}

// What one load of a file with unknown entries gives: the values, and the one
// warning's `ignored` field.
struct Lenient {
  std::string_view text;
  std::string ignored;
};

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
    ASSERT_EQ(capture.records().size(), 1u) << c.text;
    ASSERT_EQ(warnings.size(), 1u) << c.text;
    EXPECT_EQ(warnings[0].level, zorl::log::Level::warn);
    EXPECT_EQ(warnings[0].target, "gaitd_params");
    EXPECT_EQ(warnings[0].field("ignored"), c.ignored) << c.text;
    EXPECT_EQ(warnings[0].field("path"), (dir.root() / "gaitd.toml").string());
  }
}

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

  auto not_a_table = dir.load_text("safety = 3\n");
  ASSERT_TRUE(not_a_table.has_value());
  EXPECT_EQ(not_a_table->safety, SafetyParams{});
}

TEST(Load, SecondReadingFailureIsReportedWithoutPositionAfterTheWarning) {
  ParamDir dir;
  const std::string prefix = "parsing " + dir.write("").string() + ": ";
  struct Case {
    std::string_view text;
    std::string ignored;
    std::string error;
  };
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

TEST(Load, UnknownKeyWithOutOfRangeRateWarnsThenFailsOnTheRate) {
  ParamDir dir;
  zorl::log::Capture capture;
  auto params = dir.load_text("stray = 1\n[control]\nhz = 0\n");
  ASSERT_FALSE(params.has_value());
  EXPECT_TRUE(holds<LoadError::ControlHz>(params.error()));
  EXPECT_EQ(capture.with_message(UNKNOWN_KEYS).size(), 1u);
}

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
    EXPECT_THAT(params.error().text(), HasSubstr(message));
    EXPECT_TRUE(capture.records().empty()) << text;
  }
}

TEST(Load, SectionAliases) {
  ParamDir dir;
  struct Case {
    std::string_view text;
    bool detector_enabled;
    bool head_control_enabled;
    std::string ignored;  // empty: no warning
  };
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
  auto both = dir.load_text("[detect]\n[zorl_detector]\nhz = 1.0\n");
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->zorl_detector.hz, 1.0);
}

TEST(ReadStrict, RefusesWhatLoadWouldOnlyWarnAboutAndTestsNoRange) {
  auto unknown = read_strict("[safety]\nspeed = 2\n");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_THAT(unknown.error(),
              StartsWith("unknown field `speed`, expected one of `fall_gravity_z`"));
  EXPECT_THAT(unknown.error(), HasSubstr(" at line 2 column 1"));
  auto syntax = read_strict("[control\n");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_THAT(syntax.error(), HasSubstr(" at line 1 column "));
  auto out_of_range = read_strict("[control]\nhz = 0\n[media]\nbitrate = 1\n");
  ASSERT_TRUE(out_of_range.has_value()) << out_of_range.error();
  EXPECT_EQ(out_of_range->control.hz, 0u);
  EXPECT_EQ(out_of_range->media.bitrate, 1u);
}

// A file as a robot carries it: every section, several written other ways.
constexpr std::string_view FULL_FILE = R"(# gaitd parameters
update_gate = { min_achieved_hz = 40, stall_periods = 50, max_consecutive_errors = 3 }
head_imu.enabled = true
chorale.accept = true

[bus]
protocol = "feetech"
feetech_calibration = "/etc/robot/feetech-ft5/zo1910-calibration.toml"
port = "/dev/ttyS3"
fast_sync_read = false

[control]
hz = 100
cmd_alpha = 1
head_alpha = 0.5
publish_velocity_and_load = false

[policy]
custom_only = true
enabled = false
mode = "roller"
walk = "/var/lib/robot/policies/walk.onnx"
stand = "none"
sitstand = ""
standing_gain_ratio = 0.7
gain = 180
action_scale = 0.25
head_lowpass = 0.5
ground_pick_period = 2
nominal_voltage = 8
voltage_adapt = false

[[policy.skill]]
name = "wave"
path = "wave.onnx"
duration = 2
command = [0.1, 0, -0.5]
unwind = [0, 0, 0]
unwind_s = 0.5
chain = true
params = { action_scale = 0.3 }

[[policy.skill]]
name = "wave"
duration = 1.5

[[policy.skill]]
name = "spin"
duration = 3.0
[policy.skill.params]
gain_ratio = 0.9

[safety]
deadman_ms = 250
limp_fall = true
limp_fall_pose_gain = 120

[audio]
enabled = true
device = "hw:1,0"
pet_detect = true
pet_model = "None"
pet_enter_threshold = 0.9

[theremin]
enabled = true
statuses = [5, 5, 9]
hold_ms = 1500

[media]
source = "test"
quality = "360p30"
bitrate = 2000000
congestion_control = "disabled"

[media.intrinsics]
width = 1280
height = 720
fx = 1809.5
fy = 1809
cx = 640.0
cy = 360.0
distortion = [0.1, -0.02]

[zorl_detector]
enabled = true
model = "zorl.rknn"
threshold = 0.5

[pad]
a = "wave"
dpad_down = "spin"

[pad_imu_head_control]
enabled = true
gain = 2
)";

TEST(Load, FileWithEverySectionLoads) {
  ParamDir dir;
  zorl::log::Capture capture;
  auto params = dir.load_text(FULL_FILE);
  ASSERT_TRUE(params.has_value()) << params.error().text();
  EXPECT_TRUE(capture.records().empty());

  Params expected;
  expected.bus = {BusProtocol::feetech, "/etc/robot/feetech-ft5/zo1910-calibration.toml",
                  "/dev/ttyS3", false};
  expected.control = {100, 1.0, 0.5, false};
  expected.update_gate = {40.0, 50, 3};
  auto& policy = expected.policy;
  policy.custom_only = true;
  policy.enabled = false;
  policy.mode = Mode::roller;
  policy.walk = "/var/lib/robot/policies/walk.onnx";
  policy.stand = "none";
  policy.sitstand = "";
  policy.standing_gain_ratio = 0.7;
  policy.gain = 180;
  policy.action_scale = 0.25;
  policy.head_lowpass = 0.5;
  policy.ground_pick_period = 2.0;
  policy.nominal_voltage = 8.0;
  policy.voltage_adapt = false;
  policy.skill = {
      SkillDef{"wave", "wave.onnx", 2.0, {0.1, 0.0, -0.5}, {0, 0, 0}, 0.5, true, {0.3, {}}},
      SkillDef{"wave", {}, 1.5, {}, {}, 0.0, false, {}},
      SkillDef{"spin", {}, 3.0, {}, {}, 0.0, false, {{}, 0.9}},
  };
  expected.safety.deadman_ms = 250;
  expected.safety.limp_fall = true;
  expected.safety.limp_fall_pose_gain = 120;
  expected.audio.device = "hw:1,0";
  expected.audio.pet_detect = true;
  expected.audio.pet_model = "None";
  expected.audio.pet_enter_threshold = 0.9f;
  expected.theremin.enabled = true;
  expected.theremin.statuses = {5, 5, 9};
  expected.theremin.hold_ms = 1500;
  expected.head_imu.enabled = true;
  expected.chorale.accept = true;
  expected.media = {MediaSource::test, Quality::q360p30, 2000000, CongestionControl::disabled,
                    CameraIntrinsics{1280, 720, 1809.5, 1809.0, 640.0, 360.0, {0.1, -0.02}}};
  expected.zorl_detector = {true, "zorl.rknn", 2.0, 0.5f};
  expected.pad.a = "wave";
  expected.pad.dpad_down = "spin";
  expected.pad_imu_head_control = {true, 2.0};
  // Section by section, so that a failure names the section.
  EXPECT_EQ(params->bus, expected.bus);
  EXPECT_EQ(params->control, expected.control);
  EXPECT_EQ(params->update_gate, expected.update_gate);
  EXPECT_EQ(params->policy, expected.policy);
  EXPECT_EQ(params->safety, expected.safety);
  EXPECT_EQ(params->audio, expected.audio);
  EXPECT_EQ(params->theremin, expected.theremin);
  EXPECT_EQ(params->head_imu, expected.head_imu);
  EXPECT_EQ(params->chorale, expected.chorale);
  EXPECT_EQ(params->media, expected.media);
  EXPECT_EQ(params->zorl_detector, expected.zorl_detector);
  EXPECT_EQ(params->pad, expected.pad);
  EXPECT_EQ(params->pad_imu_head_control, expected.pad_imu_head_control);
  EXPECT_EQ(*params, expected);
}

}  // namespace
}  // namespace gaitd_params

namespace gaitd_params {
namespace {

TEST(Load, ConcurrentLoadsShareNothing) {
  ParamDir dir;
  const auto path = dir.write(std::string(FULL_FILE) + "\n[lights]\n");
  const auto expected = load(path, true);
  ASSERT_TRUE(expected.has_value()) << expected.error().text();
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        auto params = load(path, true);
        if (!params || *params != *expected) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace gaitd_params
