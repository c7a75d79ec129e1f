/*
 * Checks the readers that turn option and positional texts into typed values, and the messages
 * they give on refusal. Most tests run the real parser on a small command tree with one argument
 * per kind; parse_kind() feeds it one text and reason() cuts the reader's own words out of the
 * usage error. The last test puts the kinds into commands with required arguments, defaults and
 * short names, and compares whole messages. The wording is compared exactly, so changing a message
 * means changing the tables here.
 */
#include <gtest/gtest.h>
#include <args/completions.hpp>
#include <args/parser.hpp>
#include <gaitctl/value_kinds.hpp>
#include <rpc/version.hpp>

#include <cmath>
#include <limits>

namespace {

using args::Arg;
using args::Command;
using namespace gaitctl::cli;

// One option per kind in a command that, like the tool's, takes negative
// numbers as values.
Command kinds_tree() {
  // The shell argument is not required, so the option tests can leave it out.
  return Command("gaitctl").subcommand_required().subcommand(
      Command("kinds")
          .allow_negative_numbers()
          .arg(Arg::option("u8").value(u8_value()))
          .arg(Arg::option("i32").value(i32_value()))
          .arg(Arg::option("u32").value(u32_value()))
          .arg(Arg::option("u64").value(u64_value()))
          .arg(Arg::option("count").value(count_value()))
          .arg(Arg::option("float").value(float_value()))
          .arg(Arg::option("version").value(version_value()))
          .arg(Arg::positional("shell").value(shell_value())));
}

std::expected<args::Matches, args::ParseError> parse_kind(const std::string& option,
                                                          const std::string& text) {
  // Attached, so that texts such as "- 1" reach the reader whatever they look like.
  return args::parse(kinds_tree(), {"kinds", "--" + option + "=" + text});
}

// The reason after "error: invalid value '…' for '--x <X>': ", or "" when accepted.
std::string reason(const std::string& option, const std::string& text) {
  auto matches = parse_kind(option, text);
  // Acceptance and an empty reason look the same here, so an empty reason in a table means the
  // text must be accepted.
  if (matches) return "";
  const std::string& whole = matches.error().text;
  EXPECT_TRUE(whole.starts_with("error: invalid value '" + text + "' for '--" + option + " <"))
      << whole;
  // The first "': " must be the one that closes the option's name, so a tested text must not
  // contain that sequence itself.
  std::size_t start = whole.find("': ");
  std::size_t end = whole.find("\n\nFor more information, try '--help'.\n");
  // This check does not stop the helper: without the closing hint, the substring below simply runs
  // to the end of the message.
  EXPECT_NE(end, std::string::npos) << whole;
  EXPECT_EQ(matches.error().exit_status(), 2);
  // The 3 skips the quote, colon and space, both in the start and in the length.
  return whole.substr(start + 3, end - start - 3);
}

TEST(ValueKinds, IntegerKindsReadTheWholeRangeOfTheirTypeWithTheFixedReasons) {
  struct Case {
    std::string option;
    std::string text;
    std::string reason;
  };
  // The small kinds separate two failures: 256 can be read as a number but lies outside the range,
  // while twenty nines do not fit even 64 bits. For u64, 2^64 is already too large to read, and a
  // minus sign is an invalid digit because the text is read as unsigned; count refuses -5 in the
  // same way.
  const Case cases[] = {
      {"u8", "0", ""},
      {"u8", "+255", ""},
      {"u8", "007", ""},
      {"u8", "256", "256 is not in 0..=255"},
      {"u8", "-1", "-1 is not in 0..=255"},
      {"u8", "", "cannot parse integer from empty string"},
      {"u8", "+", "invalid digit found in string"},
      {"u8", "-", "invalid digit found in string"},
      {"u8", "0x10", "invalid digit found in string"},
      {"u8", "1_0", "invalid digit found in string"},
      {"u8", " 1", "invalid digit found in string"},
      {"u8", "99999999999999999999", "number too large to fit in target type"},
      {"u8", "-99999999999999999999", "number too small to fit in target type"},
      {"i32", "-1", ""},
      {"i32", "-2147483648", ""},
      {"i32", "2147483648", "2147483648 is not in -2147483648..=2147483647"},
      {"i32", "-2147483649", "-2147483649 is not in -2147483648..=2147483647"},
      {"u32", "4294967295", ""},
      {"u32", "4294967296", "4294967296 is not in 0..=4294967295"},
      {"u64", "18446744073709551615", ""},
      {"u64", "18446744073709551616", "number too large to fit in target type"},
      {"u64", "-5", "invalid digit found in string"},
      {"count", "-5", "invalid digit found in string"},
      {"count", "", "cannot parse integer from empty string"},
      {"count", "+20", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reason(c.option, c.text), c.reason) << c.option << " " << c.text;
}

TEST(ValueKinds, IntegerKindsHoldTheirOwnTypes) {
  // Here the values are separate words, so -1 after --i32 relies on the command allowing negative
  // numbers.
  auto matches =
      args::parse(kinds_tree(), {"kinds", "--u8", "+255", "--i32", "-1", "--u32", "4294967295",
                                 "--u64", "18446744073709551615", "--count", "7"});
  ASSERT_TRUE(matches) << matches.error().text;
  const args::Matches& kinds = *matches->subcommand();
  // Each value is asked for in the exact type that its kind stores; for count that is std::size_t.
  EXPECT_EQ(kinds.get<std::uint8_t>("u8"), 255);
  EXPECT_EQ(kinds.get<std::int32_t>("i32"), -1);
  EXPECT_EQ(kinds.get<std::uint32_t>("u32"), 4294967295u);
  // The largest value, 2^64 - 1, would be lost on the way through a signed 64-bit integer or a
  // double.
  EXPECT_EQ(kinds.get<std::uint64_t>("u64"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(kinds.get<std::size_t>("count"), 7u);
}

TEST(ValueKinds, FloatsAcceptDecimalFormsAndTheWordsForInfinityAndNan) {
  struct Case {
    std::string text;
    double value;
  };
  // The words for infinity ignore case. A number too large for a double becomes infinity and one
  // too small becomes zero; neither is refused.
  const Case accepted[] = {
      {"1e-3", 1e-3},    {"-0.5", -0.5},      {".5", 0.5},       {"5.", 5.0},
      {"+1E+2", 100.0},  {"0.1", 0.1},        {"inf", INFINITY}, {"-Infinity", -INFINITY},
      {"INF", INFINITY}, {"1e400", INFINITY}, {"1e-400", 0.0},
  };
  for (const Case& c : accepted) {
    auto matches = parse_kind("float", c.text);
    // Has to stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(matches) << c.text << matches.error().text;
    EXPECT_EQ(matches->subcommand()->get<double>("float"), c.value) << c.text;
  }
  // Kept out of the table because NaN is not equal to itself, so EXPECT_EQ would fail even on a
  // correct result.
  auto nan = parse_kind("float", "NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan->subcommand()->get<double>("float")));

  // The whole text must be a decimal number. A reader built on plain strtod would take 0x10 as 16
  // and stop after the 1 in "1,5"; here both are refused, as are a lone dot and an exponent
  // without digits.
  for (std::string text : {"1,5", "0x10", ".", "e5", "1e", "1e+", "inff", "- 1", "1.5.2", "nan1"})
    EXPECT_EQ(reason("float", text), "invalid float literal") << text;
  EXPECT_EQ(reason("float", ""), "cannot parse float from empty string");
}

TEST(ValueKinds, VersionsAreSemanticVersionsOnly) {
  auto accepted = parse_kind("version", "1.2.3-rc.1+build.5");
  ASSERT_TRUE(accepted) << accepted.error().text;
  rpc::Version version = *accepted->subcommand()->get<rpc::Version>("version");
  // Pre-release and build parts survive the round trip; pre holds its text without the leading
  // hyphen.
  EXPECT_EQ(version.to_string(), "1.2.3-rc.1+build.5");
  EXPECT_EQ(version.pre, "rc.1");

  EXPECT_EQ(reason("version", ""), "empty string, expected a semver version");
  for (std::string text : {"v1.2.3", "1.2", "01.2.3"}) {
    // The expected reason comes from Version::parse itself, so this checks that the kind passes
    // the message on unchanged, not how it is worded.
    auto refused = rpc::Version::parse(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(reason("version", text), refused.error()) << text;
  }
}

TEST(ValueKinds, ShellsAreTheFiveWordsExactly) {
  // Walks the library's own list of names, so a shell added there is tested here as well.
  for (std::string_view name : args::shell_names) {
    auto matches = args::parse(kinds_tree(), {"kinds", std::string(name)});
    ASSERT_TRUE(matches) << name;
    EXPECT_EQ(matches->subcommand()->get<args::Shell>("shell"), args::shell_from_name(name));
  }
  // Case matters: "Bash" is refused, though it is close enough to earn the tip. This message lists
  // the possible values in place of a reason after a colon, so reason() could not take it apart.
  auto refused = args::parse(kinds_tree(), {"kinds", "Bash"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "error: invalid value 'Bash' for '<SHELL>'\n"
            "  [possible values: bash, elvish, fish, powershell, zsh]\n\n"
            "  tip: a similar value exists: 'bash'\n\n"
            "For more information, try '--help'.\n");
}

// The kinds inside commands shaped like the tool's own: the whole message,
// and negative numbers read as values where the command allows them.
TEST(ValueKinds, RefusalsReachTheOperatorAsTheParsersUsageError) {
  // chorale does not allow negative numbers; logs and look do, and the checks on -1 and -0.1 at
  // the end depend on that.
  Command tree =
      Command("gaitctl")
          .subcommand_required()
          .subcommand(Command("chorale").arg(Arg::option("piece").value(u8_value())))
          .subcommand(
              Command("logs")
                  .allow_negative_numbers()
                  .arg(Arg::positional("service").required())
                  .arg(Arg::option("lines")
                           .short_name('n')
                           .value(count_value())
                           .default_value("100"))
                  .arg(Arg::option("boot").short_name('b').value(i32_value()).default_value("0")))
          .subcommand(Command("look")
                          .allow_negative_numbers()
                          .arg(Arg::positional("x").value(float_value()).required())
                          .arg(Arg::positional("y").value(float_value()).required())
                          .arg(Arg::positional("z").value(float_value()).required()));
  // Gives the whole error text, or an empty string when the words are accepted.
  auto text = [&](std::vector<std::string> words) {
    auto matches = args::parse(tree, words);
    return matches ? std::string() : matches.error().text;
  };
  EXPECT_EQ(text({"chorale", "--piece", "256"}),
            "error: invalid value '256' for '--piece <PIECE>': 256 is not in 0..=255\n\n"
            "For more information, try '--help'.\n");
  EXPECT_EQ(text({"chorale", "--piece", "255"}), "");
  // The -5 gets past the parser as a value and is then refused by the count reader, which takes no
  // sign but plus.
  EXPECT_EQ(text({"logs", "gaitd", "--lines=-5"}),
            "error: invalid value '-5' for '--lines <LINES>': invalid digit found in string\n\n"
            "For more information, try '--help'.\n");
  // The option was given as -b, yet the message names it by its long form.
  EXPECT_EQ(text({"logs", "gaitd", "-b", "2147483648"}),
            "error: invalid value '2147483648' for '--boot <BOOT>': 2147483648 is not in "
            "-2147483648..=2147483647\n\n"
            "For more information, try '--help'.\n");
  // A positional is named by its placeholder alone, without dashes.
  EXPECT_EQ(text({"look", "1,5", "0", "0"}),
            "error: invalid value '1,5' for '<X>': invalid float literal\n\nFor more information, "
            "try '--help'.\n");

  auto logs = args::parse(tree, {"logs", "gaitd", "-b", "-1"});
  ASSERT_TRUE(logs) << logs.error().text;
  EXPECT_EQ(logs->subcommand()->get<std::int32_t>("boot"), -1);
  // No --lines was given: the default is written as the text "100" but comes back as a
  // std::size_t, just like a typed value.
  EXPECT_EQ(logs->subcommand()->get<std::size_t>("lines"), 100u);
  // -0.1 stands as a word of its own with no option before it, so without allow_negative_numbers()
  // it could be taken for an option.
  auto look = args::parse(tree, {"look", "1", "0.5", "-0.1"});
  ASSERT_TRUE(look) << look.error().text;
  EXPECT_EQ(look->subcommand()->get<double>("z"), -0.1);
}

}  // namespace
