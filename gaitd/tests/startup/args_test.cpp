/*
 * Pins down what a command line turns into: an Args to run with, or an ArgsExit that carries an
 * exit status and the text to print. Tables of words go through parse into gaitd::parse_args, and
 * the outcome is compared with an Args built from the defaults plus a few edits, or with pieces of
 * the printed text. Refusals carry status 2, while help and version take the same error branch
 * with status 0. The duration grammar is tested apart from the command line, straight through
 * gaitd::parse_duration.
 */
#include <gaitd/startup/args.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using gaitd::Args;
using gaitd::ArgsExit;
using gaitd::Milliseconds;
using rpc::BusCommand;
namespace command = gaitd::command;

// Copies the words into strings that live only for this call, so a result that pointed into them
// would dangle once it is returned.
std::expected<Args, ArgsExit> parse(std::initializer_list<const char*> words) {
  std::vector<std::string> list(words.begin(), words.end());
  return gaitd::parse_args(list);
}

// Labels a failing case with its command line. The separator is left out while the text is still
// empty, so {"bus", "relax"} gives "bus relax" and an empty list gives an empty label.
std::string joined(std::initializer_list<const char*> words) {
  std::string text;
  for (const char* w : words) text += std::string(text.empty() ? "" : " ") + w;
  return text;
}

// Starts from a default Args, so a case spells out only what its words change and the comparison
// still covers the rest. The edit is a plain function pointer, which means the lambdas passed here
// cannot capture anything.
Args with(void (*edit)(Args&)) {
  Args a;
  edit(a);
  return a;
}

// The expected result when a subcommand is the only thing on the line: the other settings keep
// their defaults.
Args running(gaitd::Command c) {
  Args a;
  a.command = std::move(c);
  return a;
}

// A repeated flag such as --fake counts once, unlike a repeated --socket, which is refused further
// down. Options of the daemon are accepted before the subcommand. For init, a missing --duration
// means 2000 ms and a bare number counts as seconds, so 3 becomes 3000 ms while 500ms stays 500.
TEST(ParseArgs, CommandLinesThatParse) {
  struct Case {
    std::initializer_list<const char*> words;
    Args want;
  };
  // This has to stay a plain array. Aggregate initialization keeps the words behind each
  // initializer_list alive as long as the array itself; in a std::vector of Case they would be
  // gone before the loop reads them.
  const Case cases[] = {
      {{}, Args{}},
      {{"--socket", "/tmp/g.sock", "--params", "p.toml", "--port", "/dev/ttyUSB0"},
       with([](Args& a) {
         a.socket = "/tmp/g.sock";
         a.params = "p.toml";
         a.port = "/dev/ttyUSB0";
       })},
      {{"--socket=/tmp/g.sock"}, with([](Args& a) { a.socket = "/tmp/g.sock"; })},
      {{"--fake", "--no-policy", "--unhealthy", "--busy"}, with([](Args& a) {
         a.fake = true;
         a.no_policy = true;
         a.unhealthy = true;
         a.busy = true;
       })},
      // only --fake conflicts with --sim
      {{"--sim", "h:1", "--read-only"}, with([](Args& a) {
         a.sim = "h:1";
         a.read_only = true;
       })},
      {{"--commissioning", "--sim", "h:1"}, with([](Args& a) {
         a.sim = "h:1";
         a.commissioning = true;
       })},
      {{"--fake", "--fake"}, with([](Args& a) { a.fake = true; })},
      {{"deployment-info"}, running(command::DeploymentInfo{})},
      {{"validate-policy", "/m/policy.onnx"}, running(command::ValidatePolicy{"/m/policy.onnx"})},
      {{"bus-status"}, running(command::BusStatus{})},
      {{"enable-policy"}, running(command::EnablePolicy{})},
      {{"disable-policy"}, running(command::DisablePolicy{})},
      {{"relax"}, running(command::Relax{})},
      {{"init"}, running(command::Init{Milliseconds{2000}})},
      {{"init", "--duration", "500ms"}, running(command::Init{Milliseconds{500}})},
      {{"init", "--duration", "3"}, running(command::Init{Milliseconds{3000}})},
      {{"init", "--duration=+2s"}, running(command::Init{Milliseconds{2000}})},
      {{"--socket", "/tmp/g.sock", "relax"}, with([](Args& a) {
         a.socket = "/tmp/g.sock";
         a.command = command::Relax{};
       })},
  };
  for (const Case& c : cases) {
    auto r = parse(c.words);
    // ASSERT leaves the whole test at the first line that does not parse, because *r may not be
    // read without a value. A mere mismatch below lets the remaining cases run.
    ASSERT_TRUE(r) << joined(c.words) << ": " << r.error().text;
    EXPECT_EQ(*r, c.want) << joined(c.words);
  }
}

// Covers the bus subcommands at the edges of their ranges: id 255, position 65535, a duration of
// 2^64 - 1 and direction -128. Leaving out --duration-ms gives 2000 for both move and center.
TEST(ParseArgs, BusSubcommands) {
  using C = BusCommand;
  struct Case {
    std::initializer_list<const char*> words;
    BusCommand want;
  };
  // The mounting quaternion may be one word with commas or four separate words. In the second form
  // -0.5 must be taken as a value although it starts with a dash, and --confirmed after the fourth
  // number must be seen as a flag again. Angles accept -.5 as well as 1e2, which is 100.
  const Case cases[] = {
      {{"bus", "relax"}, {C::Relax{}}},
      {{"bus", "reboot"}, {C::Reboot{}}},
      {{"bus", "shutdown"}, {C::Shutdown{}}},
      {{"bus", "calibration-status"}, {C::CalibrationStatus{}}},
      {{"bus", "move", "--id", "3", "--position", "2048"}, {C::Move{3, 2048, 2000}}},
      {{"bus", "move", "--position", "65535", "--id", "255", "--duration-ms",
        "18446744073709551615"},
       {C::Move{255, 65535, 18446744073709551615ULL}}},
      // leading zeros are decimal, not octal
      {{"bus", "move", "--id", "010", "--position", "+7"}, {C::Move{10, 7, 2000}}},
      {{"bus", "center", "--unassembled"}, {C::Center{true, 2000}}},
      {{"bus", "center", "--duration-ms", "100000", "--unassembled"}, {C::Center{true, 100000}}},
      {{"bus", "capture", "--id", "1", "--angle-deg", "-30", "--direction", "-1", "--min-deg",
        "-90", "--max-deg", "45"},
       {C::Capture{1, -30, -1, -90, 45}}},
      {{"bus", "capture", "--id", "0", "--angle-deg", "-.5", "--direction", "-128", "--min-deg",
        "1e2", "--max-deg", "+12.25"},
       {C::Capture{0, -0.5, -128, 100, 12.25}}},
      {{"bus", "verify-imu", "--confirmed"}, {C::VerifyImu{true, std::nullopt}}},
      {{"bus", "verify-imu", "--confirmed", "--mount-wxyz", "1,0,0,0"},
       {C::VerifyImu{true, std::array<double, 4>{1, 0, 0, 0}}}},
      {{"bus", "verify-imu", "--mount-wxyz", "-0.5", "0.5", "-0.5", "0.5", "--confirmed"},
       {C::VerifyImu{true, std::array<double, 4>{-0.5, 0.5, -0.5, 0.5}}}},
  };
  for (const Case& c : cases) {
    auto r = parse(c.words);
    ASSERT_TRUE(r) << joined(c.words) << ": " << r.error().text;
    // The table holds just the bus command. Wrapping it here also checks that the daemon's own
    // settings were left at their defaults.
    EXPECT_EQ(*r, running(command::Bus{c.want})) << joined(c.words);
  }
}

// Each case names a piece of the message and the usage line that has to come with it. The usage
// belongs to the command that refused: a bad --id under bus move shows the usage of bus move,
// while an unknown first word shows that of gaitd itself.
TEST(ParseArgs, RefusalsEndWithStatusTwoAndUsage) {
  struct Case {
    std::initializer_list<const char*> words;
    std::string_view says;  // part of the report
    std::string_view usage;
  };
  // Exclusions are tried in both orders for --fake and --sim, as the refusal must not depend on
  // which came first. Numbers are tried just past their limits: 256 for an id that ends at 255,
  // and 128 for a direction that ends at 127. A mounting with three values is refused in either
  // spelling, and so is a complete one given twice. Asking for help on an unknown subcommand is an
  // error too, not a help page.
  const Case cases[] = {
      {{"--fake", "--sim", "h:1"}, "--fake excludes --sim", "Usage: gaitd [OPTIONS]"},
      {{"--sim", "h:1", "--fake"}, "excludes", "Usage: gaitd [OPTIONS]"},
      {{"--read-only", "--commissioning"}, "excludes", "Usage: gaitd [OPTIONS]"},
      {{"--fake", "--read-only"}, "excludes", "Usage: gaitd [OPTIONS]"},
      {{"--commissioning", "--fake"}, "excludes", "Usage: gaitd [OPTIONS]"},
      {{"--socket"}, "--socket", "Usage: gaitd [OPTIONS]"},
      {{"--socket", "a", "--socket", "b"}, "--socket", "Usage: gaitd [OPTIONS]"},
      {{"--nope"}, "--nope", "Usage: gaitd [OPTIONS]"},
      {{"nope"}, "nope", "Usage: gaitd [OPTIONS]"},
      {{"Relax"}, "Relax", "Usage: gaitd [OPTIONS]"},
      {{"init", "relax"}, "relax", "Usage: gaitd init [OPTIONS]"},
      {{"relax", "--socket", "x"}, "--socket", "Usage: gaitd relax"},
      {{"validate-policy"}, "PATH is required", "Usage: gaitd validate-policy"},
      {{"init", "--duration", "1.5s"},
       R"(expected e.g. 500ms or 2s, got "1.5s")",
       "Usage: gaitd init [OPTIONS]"},
      {{"init", "--duration", "-1s"},
       R"(expected e.g. 500ms or 2s, got "-1s")",
       "Usage: gaitd init"},
      {{"init", "--duration", "ms"}, R"(expected e.g. 500ms or 2s, got "ms")", "Usage: gaitd init"},
      {{"bus", "move", "--id", "256", "--position", "1"},
       R"(expected an integer from 0 to 255, got "256")",
       "Usage: gaitd bus move [OPTIONS]"},
      {{"bus", "move", "--id", "1", "--position", "70000"},
       R"(expected an integer from 0 to 65535, got "70000")",
       "Usage: gaitd bus move"},
      {{"bus", "move", "--id", "-1", "--position", "1"}, R"(got "-1")", "Usage: gaitd bus move"},
      {{"bus", "move", "--id", "1", "--position", "0x10"},
       R"(got "0x10")",
       "Usage: gaitd bus move"},
      {{"bus", "move", "--id", "1", "--position", "1", "--duration-ms", "-1"},
       R"(got "-1")",
       "Usage: gaitd bus move"},
      {{"bus", "move", "--position", "1"}, "--id is required", "Usage: gaitd bus move"},
      {{"bus", "capture", "--id", "1", "--angle-deg", "x", "--direction", "1", "--min-deg", "0",
        "--max-deg", "1"},
       R"(expected a finite number, got "x")",
       "Usage: gaitd bus capture"},
      {{"bus", "capture", "--id", "1", "--angle-deg", "nan", "--direction", "1", "--min-deg", "0",
        "--max-deg", "1"},
       R"(got "nan")",
       "Usage: gaitd bus capture"},
      {{"bus", "capture", "--id", "1", "--angle-deg", "0", "--direction", "128", "--min-deg", "0",
        "--max-deg", "1"},
       R"(expected an integer from -128 to 127, got "128")",
       "Usage: gaitd bus capture"},
      {{"bus", "center"}, "--unassembled is required", "Usage: gaitd bus center"},
      {{"bus", "center", "--unassembled=false"},
       "disallowed flag override",
       "Usage: gaitd bus center"},
      {{"bus", "verify-imu"}, "--confirmed is required", "Usage: gaitd bus verify-imu"},
      {{"bus", "verify-imu", "--confirmed", "--mount-wxyz", "1,0,0"},
       "--mount-wxyz",
       "Usage: gaitd bus verify-imu"},
      {{"bus", "verify-imu", "--confirmed", "--mount-wxyz", "1", "0", "0"},
       "--mount-wxyz",
       "Usage: gaitd bus verify-imu"},
      {{"bus", "verify-imu", "--confirmed", "--mount-wxyz", "1,0,0,0", "--mount-wxyz", "1,0,0,0"},
       "--mount-wxyz",
       "Usage: gaitd bus verify-imu"},
      {{"bus", "verify-imu", "--confirmed", "--mount-wxyz", "1,0,0,y"},
       R"(got "y")",
       "Usage: gaitd bus verify-imu"},
      {{"bus", "spin"}, "spin", "Usage: gaitd bus"},
      {{"help", "nope"}, "unrecognized subcommand 'nope'", "Usage: gaitd [OPTIONS]"},
      {{"help", "bus", "spin"}, "unrecognized subcommand 'spin'", "Usage: gaitd bus"},
  };
  for (const Case& c : cases) {
    auto r = parse(c.words);
    // Must stop the test here: the error may not be read from a result that holds a value.
    ASSERT_FALSE(r) << joined(c.words);
    EXPECT_EQ(r.error().status, 2) << joined(c.words);
    const std::string& text = r.error().text;
    // The frame is the same for each refusal: it opens with "error: " and closes with the hint and
    // a newline. The message and the usage may stand anywhere between.
    EXPECT_TRUE(text.starts_with("error: ")) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << joined(c.words) << "\n" << text;
    EXPECT_NE(text.find(c.usage), std::string::npos) << joined(c.words) << "\n" << text;
    EXPECT_TRUE(text.ends_with("For more information, try '--help'.\n")) << text;
  }
}

// A bare bus is incomplete, so it ends with status 2, yet its text is the help page and starts
// with the description instead of "error: ".
TEST(ParseArgs, BusAloneShowsTheBusHelpAsARefusal) {
  auto r = parse({"bus"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 2);
  const std::string& text = r.error().text;
  EXPECT_TRUE(text.starts_with(
      "Position, centre and calibrate joints through the running commissioning service\n"))
      << text;
  EXPECT_NE(text.find("Usage: gaitd bus"), std::string::npos) << text;
  // Matching the line break, the two spaces of indent and the space after the name finds the entry
  // in the list, so a mention of the same word inside a sentence does not count.
  for (const char* sub : {"relax", "reboot", "shutdown", "move", "center", "capture",
                          "calibration-status", "verify-imu"})
    EXPECT_NE(text.find(std::string("\n  ") + sub + " "), std::string::npos) << sub;
}

// Nothing is left to run after help or version, so these arrive as an ArgsExit although they
// succeeded. Status 0 is what sets them apart from a refusal.
TEST(ParseArgs, VersionAndHelpEndWithStatusZero) {
  for (auto words : {std::initializer_list<const char*>{"-V"}, {"--version"}}) {
    auto r = parse(words);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (ArgsExit{0, "gaitd 0.15.1\n"}));
  }
  // The short help drops the full stop after the first sentence and the long help keeps it.
  // Including the line break makes this string match the short form only.
  const std::string sim_short = "Run against a robot in MuJoCo, at `host:port`\n";
  const std::string sim_second = "**The same daemon, a simulated body.**";
  const std::string no_policy_second = "Distinct from a policy that failed to load";

  auto short_help = parse({"-h"});
  ASSERT_FALSE(short_help);
  EXPECT_EQ(short_help.error().status, 0);
  const std::string& brief = short_help.error().text;
  EXPECT_TRUE(brief.starts_with("Robot control daemon\nUsage: gaitd [OPTIONS] [SUBCOMMAND]\n"))
      << brief;
  EXPECT_NE(brief.find(sim_short), std::string::npos) << brief;
  // The second paragraph of an option's description belongs to --help alone, so -h must not show
  // it.
  EXPECT_EQ(brief.find(sim_second), std::string::npos) << brief;
  EXPECT_EQ(brief.find(no_policy_second), std::string::npos) << brief;
  // The space in "bus " matters, since bus-status would otherwise satisfy the search by itself.
  for (const char* item :
       {"--socket SOCKET",
        "--params PARAMS",
        "--port PORT",
        "--fake",
        "--sim SIM",
        "--no-policy",
        "--read-only",
        "--commissioning",
        "--unhealthy",
        "--busy",
        "deployment-info",
        "validate-policy",
        "bus-status",
        "bus ",
        "enable-policy",
        "disable-policy",
        "relax",
        "init",
        "help",
        "/run/gaitd.sock",
        "Socket to serve the `robot.*` API on. `patchd --robot-socket` must match",
        "Read raw Feetech/FT5 telemetry inside gaitd. Blocks ALL motor writes and intents"})
    EXPECT_NE(brief.find(item), std::string::npos) << item;
  // listed in the order of definition
  EXPECT_LT(brief.find("--socket"), brief.find("--params"));
  // These compare first occurrences. A name that is missing would give npos, the largest position,
  // and could pass as the right-hand side; the search for each item above rules that out.
  EXPECT_LT(brief.find("--fake"), brief.find("--sim"));
  EXPECT_LT(brief.find("--unhealthy"), brief.find("--busy"));
  EXPECT_LT(brief.find("deployment-info"), brief.find("validate-policy"));
  EXPECT_LT(brief.find("relax"), brief.find("init"));

  auto long_help = parse({"--help"});
  ASSERT_FALSE(long_help);
  EXPECT_EQ(long_help.error().status, 0);
  const std::string& full = long_help.error().text;
  // Same sentence as in the short help, now with its full stop.
  EXPECT_NE(full.find("Run against a robot in MuJoCo, at `host:port`.\n"), std::string::npos);
  EXPECT_NE(full.find(sim_second), std::string::npos) << full;
  EXPECT_NE(full.find("restarting MuJoCo must not mean restarting the zorl."), std::string::npos);
  EXPECT_NE(full.find(no_policy_second), std::string::npos) << full;
  // the list of subcommands keeps their short texts
  EXPECT_EQ(full.find("Explicit, and separate"), std::string::npos) << full;

  const std::string init_second = "Explicit, and separate from running the daemon";
  // Both spellings lead to the long page of init, which puts the summary first, then a blank line
  // and the second paragraph.
  for (auto words : {std::initializer_list<const char*>{"init", "--help"}, {"help", "init"}}) {
    auto r = parse(words);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 0);
    EXPECT_TRUE(r.error().text.starts_with(
        "Enable torque and move to the home pose, then exit.\n\n" + init_second))
        << r.error().text;
    EXPECT_NE(r.error().text.find("--duration DURATION"), std::string::npos);
    EXPECT_NE(r.error().text.find("Usage: gaitd init"), std::string::npos);
  }
  auto init_short = parse({"init", "-h"});
  ASSERT_FALSE(init_short);
  // With -h the subcommand follows the same rule as the daemon: summary only.
  EXPECT_EQ(init_short.error().text.find(init_second), std::string::npos);

  // Help comes before the checks of what it is asked about.
  for (auto words : {std::initializer_list<const char*>{"bus", "verify-imu", "-h"},
                     {"help", "bus", "verify-imu"},
                     {"bus", "help", "verify-imu"}}) {
    // None of these lines has --confirmed, and bus verify-imu without it is refused with status 2
    // in the table above. Asking for help turns the same words into status 0.
    auto r = parse(words);
    ASSERT_FALSE(r) << joined(words);
    EXPECT_EQ(r.error().status, 0) << joined(words);
    EXPECT_NE(r.error().text.find("Usage: gaitd bus verify-imu"), std::string::npos)
        << r.error().text;
    EXPECT_NE(r.error().text.find(
                  "Sensor-to-trunk quaternion, scalar first. Omit to retain configured mounting"),
              std::string::npos)
        << r.error().text;
  }
}

// The flag beside the path records whether --params was given at all, not whether the path differs
// from the default.
TEST(ParseArgs, ParamsFileRule) {
  EXPECT_EQ(Args{}.params_file(), (Args::ParamsFile{"/etc/robot/gaitd.toml", false}));
  auto r = parse({"--params", "/tmp/x.toml"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->params_file(), (Args::ParamsFile{"/tmp/x.toml", true}));
  // naming the default file is still naming it: then it must exist
  auto named = parse({"--params", "/etc/robot/gaitd.toml"});
  ASSERT_TRUE(named);
  EXPECT_TRUE(named->params_file().explicit_path);
}

// A duration is at most one plus sign, then decimal digits, then nothing, s or ms in lower case.
// Spaces, fractions, a minus sign (even in -0) and other units are refused.
TEST(ParseDuration, Grammar) {
  struct Case {
    std::string_view word;
    std::optional<std::uint64_t> ms;
  };
  // The limit lies in the milliseconds, after scaling. 18446744073709551 s times 1000 is
  // 18446744073709551000, which still fits under 18446744073709551615, but one second more does
  // not. The digits 18446744073709551615 therefore pass with ms and fail bare, where they count as
  // seconds.
  const Case cases[] = {
      {"2s", 2000},
      {"2", 2000},
      {"2000ms", 2000},
      {"500ms", 500},
      {"0", 0},
      {"0ms", 0},
      {"+2s", 2000},
      {"+7", 7000},
      {"007s", 7000},
      {"18446744073709551615ms", 18446744073709551615ULL},
      {"18446744073709551s", 18446744073709551000ULL},
      // more milliseconds than 64 bits hold
      {"18446744073709552s", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616ms", std::nullopt},
      {"", std::nullopt},
      {"s", std::nullopt},
      {"ms", std::nullopt},
      {"+", std::nullopt},
      {"+ms", std::nullopt},
      {"++2s", std::nullopt},
      {"-1s", std::nullopt},
      {"-0", std::nullopt},
      {"1.5s", std::nullopt},
      {" 2s", std::nullopt},
      {"2 s", std::nullopt},
      {"2s ", std::nullopt},
      {"2m", std::nullopt},
      {"2h", std::nullopt},
      {"2S", std::nullopt},
      {"2MS", std::nullopt},
      {"2ss", std::nullopt},
      {"2sms", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = gaitd::parse_duration(c.word);
    // Asks whether a value is expected, not whether it is nonzero: 0 and 0ms are valid and must
    // give a count of 0.
    if (c.ms) {
      ASSERT_TRUE(r) << c.word << ": " << r.error();
      EXPECT_EQ(r->count(), *c.ms) << c.word;
    } else {
      ASSERT_FALSE(r) << c.word;
      // The message quotes the word exactly as it came, so the space in " 2s" shows between the
      // quotes.
      EXPECT_EQ(r.error(), "expected e.g. 500ms or 2s, got \"" + std::string(c.word) + "\"");
    }
  }
}

}  // namespace
