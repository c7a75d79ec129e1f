// Loading the parameter file: missing and unreadable files, empty ones, the
// range tests, the refusals with their positions and the depth limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "gaitd_params/params.hpp"
#include "param_file.hpp"
#include "zorl/log.hpp"

namespace gaitd_params {
namespace {

using ::testing::HasSubstr;
using testing::holds;
using testing::ParamDir;
using ::testing::StartsWith;

// Compared whole with the logged message, so the two texts must change together.
constexpr std::string_view NO_FILE = "no params file; using defaults";

// With must_exist false an absent file is no error, but it is not silent either: one warning names
// the path that was looked for.
TEST(Load, MissingOptionalFileGivesDefaultsWithOneWarning) {
  ParamDir dir;
  const auto path = dir.root() / "absent.toml";
  zorl::log::Capture capture;

  auto params = load(path, false);

  ASSERT_TRUE(params.has_value()) << params.error().text();
  EXPECT_EQ(*params, Params::defaults());
  // These literals pin the defaults themselves. The comparison with Params::defaults() alone would
  // still pass if a default changed.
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

// Passing false for must_exist excuses only a file that is absent. A directory in its place or
// bytes that are not UTF-8 still fail, and nothing is logged, because the returned error already
// tells what happened.
TEST(Load, UnreadableFilesAreReadErrors) {
  ParamDir dir;
  const auto absent = dir.root() / "absent.toml";
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the file fails before any TOML is
  // parsed.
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

// A file that exists but sets nothing differs from a missing one: both give the defaults, but only
// the missing one is worth a warning.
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
  // Each write without a name goes to this same path, so the text taken here is valid for all the
  // errors below.
  const auto path = dir.write("");
  const std::string shown = path.string();
  struct Case {
    std::string_view text;
    std::string error;  // empty: loads
  };
  // Both ends of the range are allowed, so 1 and 1000 load while 0 and 1001 do not. 4294967295 is
  // the largest u32: the reader still accepts it, and the range test must be the one to refuse it.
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

// These values cannot be held in a u32, so the reader refuses them before the range test runs, and
// the error is Parse with a position instead of ControlHz. 4294967296 is one more than the type
// can hold.
TEST(Load, ControlRateThatDoesNotFitIsAParseError) {
  ParamDir dir;
  const auto path = dir.write("");
  for (std::string_view text : {"[control]\nhz = -1\n", "[control]\nhz = 4294967296\n"}) {
    auto params = load(dir.write(text), true);
    ASSERT_FALSE(params.has_value()) << text;
    EXPECT_TRUE(holds<LoadError::Parse>(params.error()));
    EXPECT_THAT(params.error().text(), StartsWith("parsing " + path.string() + ": "));
    EXPECT_THAT(params.error().text(), HasSubstr("invalid value: "));
    // The column is that of the value and not of the key: "hz = " takes five characters, so the
    // value begins at column 6.
    EXPECT_THAT(params.error().text(), HasSubstr("expected u32 at line 2 column 6"));
  }
}

TEST(Load, ControlPeriodIsTheReciprocalRoundedToNanoseconds) {
  using std::chrono::nanoseconds;
  // The last two cases fix the rounding. 1000000000 / 3 is 333333333.33 and goes down; 1000000000
  // / 7 is 142857142.86 and goes up to 142857143, where cutting off the fraction would give
  // 142857142.
  const std::pair<std::uint32_t, nanoseconds> cases[] = {
      {50, std::chrono::milliseconds(20)},  {1, std::chrono::seconds(1)},
      {1000, std::chrono::milliseconds(1)}, {3, nanoseconds(333'333'333)},
      {7, nanoseconds(142'857'143)},
  };
  for (const auto& [hz, period] : cases) {
    // The period is computed from the struct alone, without a load. A rate of 0 has no reciprocal;
    // load keeps it out with its range test.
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
  // The dash is written as an escape, so the expected bytes do not depend on how this source file
  // is encoded beyond plain ASCII.
  const std::string unit = " \u2014 the unit is bits, so 2 Mb/s is 2000000";
  struct Case {
    std::string_view text;
    std::string error;  // empty: loads
  };
  // The bounds are inclusive: 100000 and 20000000 load, and 99999 and 20000001 are refused. A
  // value like 2000, meant in kilobits, falls below the lower bound, and the end of the message
  // tells the user about the unit.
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

// The reader accepts a whole number for a real setting but not the reverse: 2000000.0 is refused
// although it has no fraction. Negative numbers and those past the u32 maximum also stop here,
// before the bitrate range is tested.
TEST(Load, BitrateOfTheWrongKindIsRefusedByTheReader) {
  ParamDir dir;
  for (std::string_view text : {"[media]\nbitrate = 2000000.0\n", "[media]\nbitrate = -1\n",
                                "[media]\nbitrate = 4294967296\n"}) {
    auto params = dir.load_text(text);
    ASSERT_FALSE(params.has_value()) << text;
    EXPECT_TRUE(holds<LoadError::Parse>(params.error())) << params.error().text();
  }
  auto real = dir.load_text("[media]\nbitrate = 2000000.0\n");
  // The number is shown with its .0, without which the message would seem to refuse a proper
  // integer.
  EXPECT_THAT(real.error().text(),
              HasSubstr("invalid type: floating point `2000000.0`, expected u32"));
}

// Lines and columns count from 1 and point at the first character of the value. In the first case
// "protocol = " takes eleven characters, so the value is at column 12. Names of variants are
// case-sensitive, hence Feetech is unknown, and 65536 is one past the largest u16.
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
  // The doubled backslashes put TOML escapes in the file, and the parser turns them into a real
  // newline, carriage return and control character. The error text has to escape them again, or
  // one refusal would spread over several lines of a log.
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

// Builds a key of the given number of parts: 3 gives a.a.a. Any count below 2 gives the single
// part a.
std::string dotted_key(int parts) {
  std::string key = "a";
  for (int i = 1; i < parts; ++i) key += ".a";
  return key;
}

// Three limits guard the depth, each with its own text: the parts of one dotted key, the brackets
// within one value, and the depth of the whole tree. The first two can refuse input that the third
// would also catch.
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
  // [lights] counts toward the depth of the tree. So 127 parts below it load, while 128 pass the
  // key limit, which refuses only more than 128, and fail as a tree; 129 fail as a key. Arrays
  // behave alike: 200 brackets break the limit for values, and 128 pass that one but are too deep
  // once [lights] is added.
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
      // The line must be exact, because it is what leads the user to the fault; the column is left
      // open.
      EXPECT_THAT(params.error().text(), StartsWith(prefix + c.refusal + " at line " +
                                                    std::to_string(c.line) + " column "));
    }
  }
}

// The largest u16 and u32 load, as does a deadman_ms of 0, so these settings are bounded by their
// types here and not by a range test like that of hz. The integer -1 is also accepted for the
// real-valued fall_gravity_z.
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

}  // namespace
}  // namespace gaitd_params
