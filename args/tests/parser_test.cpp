/*
 * Runs word lists through the parser on the shared tool tree and checks both sides of the result
 * it returns. Accepted words give matches, read by id at the command that declares the argument
 * and reached by stepping down one subcommand at a time. Everything else, help and version
 * included, arrives as an error whose kind, text, stream and exit status are checked. The last
 * tests cover ending the process with such an error and wording a refusal without parsing
 * anything.
 */
#include <gtest/gtest.h>
#include <args/parser.hpp>

#include <filesystem>

#include "tool_tree.hpp"

namespace {

using args::ParseError;
using args_test::parse;

// The usage error's whole text, or "" when the words parse.
std::string refusal(const std::vector<std::string>& words) {
  auto matches = parse(words);
  if (matches) return "";
  // A non-fatal check, so the text is still returned and the caller's comparison runs too. Help or
  // version output turning up here fails by its kind as well as by its text.
  EXPECT_EQ(matches.error().kind, ParseError::Kind::usage) << matches.error().text;
  return matches.error().text;
}

// Texts are compared whole, so a change to spacing, a tip or the usage line shows up here. The
// usage line belongs to the command where parsing stopped: `lgos` fails at the root and gets `tool
// [OPTIONS] <COMMAND>`, while `logs` without its service gets the usage of `logs`.
TEST(Parser, RefusesWhatTheTreeForbidsWithItsUsage) {
  struct Case {
    std::vector<std::string> words;
    std::string text;
  };
  // A missing option value and a word outside the fixed set are answered without a usage line; the
  // other refusals here carry one. The fixed set is case-sensitive, so `Bash` is refused with
  // `bash` as its tip. `--socket /tmp/x` is a usage error because something was typed, whereas no
  // words at all produce the help screen tested further down.
  const Case cases[] = {
      {{"logs", "gaitd", "--jsn"},
       "error: unexpected argument '--jsn' found\n\n  tip: a similar argument exists: '--json'\n\n"
       "Usage: tool logs [OPTIONS] <SERVICE>\n\nFor more information, try '--help'.\n"},
      {{"lgos"},
       "error: unrecognized subcommand 'lgos'\n\n  tip: a similar subcommand exists: 'logs'\n\n"
       "Usage: tool [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n"},
      {{"logs"},
       "error: the following required arguments were not provided:\n  <SERVICE>\n\n"
       "Usage: tool logs [OPTIONS] <SERVICE>\n\nFor more information, try '--help'.\n"},
      {{"logs", "gaitd", "--json=yes"},
       "error: unexpected value 'yes' for '--json' found; no more were expected\n\n"
       "Usage: tool logs [OPTIONS] <SERVICE>\n\nFor more information, try '--help'.\n"},
      {{"logs", "gaitd", "--lines"},
       "error: a value is required for '--lines <LINES>' but none was supplied\n\n"
       "For more information, try '--help'.\n"},
      {{"logs", "gaitd", "--json", "--json"},
       "error: the argument '--json' cannot be used multiple times\n\n"
       "Usage: tool logs [OPTIONS] <SERVICE>\n\nFor more information, try '--help'.\n"},
      {{"logs", "gaitd", "extra"},
       "error: unexpected argument 'extra' found\n\n"
       "Usage: tool logs [OPTIONS] <SERVICE>\n\nFor more information, try '--help'.\n"},
      {{"configure", "--json"},
       "error: the following required arguments were not provided:\n  --list\n\n"
       "Usage: tool configure [OPTIONS]\n\nFor more information, try '--help'.\n"},
      {{"configure", "--list", "--quiet"},
       "error: the argument '--quiet' cannot be used with '--list'\n\n"
       "Usage: tool configure [OPTIONS]\n\nFor more information, try '--help'.\n"},
      {{"--socket", "/tmp/x"},
       "error: 'tool' requires a subcommand but one was not provided\n"
       "  [subcommands: logs, configure, group, completions, help]\n\n"
       "Usage: tool [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n"},
      {{"completions", "Bash"},
       "error: invalid value 'Bash' for '<SHELL>'\n  [possible values: bash, zsh]\n\n"
       "  tip: a similar value exists: 'bash'\n\nFor more information, try '--help'.\n"},
      {{"completions", "tcsh"},
       "error: invalid value 'tcsh' for '<SHELL>'\n  [possible values: bash, zsh]\n\n"
       "  tip: a similar value exists: 'zsh'\n\nFor more information, try '--help'.\n"},
      // A command without the negative-number switch reads -1 as an option.
      {{"group", "leaf", "-1"},
       "error: unexpected argument '-1' found\n\n  tip: to pass '-1' as a value, use '-- -1'\n\n"
       "Usage: tool group leaf [OPTIONS] [IDS]...\n\nFor more information, try '--help'.\n"},
      {{"logs", "bad\xff"},
       "error: invalid UTF-8 was detected in one or more arguments\n\n"
       "Usage: tool logs [OPTIONS] <SERVICE>\n\nFor more information, try '--help'.\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal(c.words), c.text) << testing::PrintToString(c.words);
}

TEST(Parser, ReadsValuesDefaultsAndGlobalsByIdAtTheirCommand) {
  // The global option is typed after `logs` on purpose: its value must still be readable from the
  // root's matches.
  auto matches = parse({"logs", "gaitd", "-n", "20", "--socket", "/tmp/s"});
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // result that holds matches.
  ASSERT_TRUE(matches) << matches.error().text;
  EXPECT_EQ(matches->get<std::filesystem::path>("socket"), std::filesystem::path("/tmp/s"));
  ASSERT_NE(matches->subcommand_name(), nullptr);
  EXPECT_EQ(*matches->subcommand_name(), "logs");
  // A reference into the root's matches, usable only while those are alive.
  const args::Matches& logs = *matches->subcommand();
  EXPECT_EQ(logs.get<std::string>("service"), "gaitd");
  EXPECT_EQ(logs.get<std::string>("lines"), "20");
  EXPECT_EQ(logs.get<std::string>("boot"), "0");
  // A default fills the value without counting as typed: `boot` reads "0" and is contained, yet it
  // is not given. Code that must tell an operator's choice from a default needs given().
  EXPECT_TRUE(logs.contains("boot"));
  EXPECT_FALSE(logs.given("boot"));
  EXPECT_FALSE(logs.flag("json"));

  auto defaults = parse({"configure"});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->get<std::filesystem::path>("socket"),
            std::filesystem::path("/run/tool.sock"));
  EXPECT_EQ(defaults->subcommand()->get<std::filesystem::path>("file"),
            std::filesystem::path("/etc/tool.toml"));
}

TEST(Parser, WritesValuesInEveryFormAnOperatorTypes) {
  struct Case {
    std::vector<std::string> words;
    std::string lines;
    std::string boot;
  };
  // Each row names both options, so a value landing in the wrong one is caught. In `-n=5` the
  // equals sign is a separator and the value is "5". In `-b -2 s` the option takes "-2" and `s`
  // remains the service, which works because `logs` allows negative numbers.
  const Case cases[] = {
      {{"logs", "s", "--lines=5"}, "5", "0"},   {{"logs", "s", "-n5"}, "5", "0"},
      {{"logs", "s", "-n=5"}, "5", "0"},        {{"logs", "s", "-n", ""}, "", "0"},
      {{"logs", "s", "-b", "-1"}, "100", "-1"}, {{"logs", "s", "--boot", "-1"}, "100", "-1"},
      {{"logs", "s", "--lines=-5"}, "-5", "0"}, {{"logs", "-b", "-2", "s"}, "100", "-2"},
  };
  for (const Case& c : cases) {
    auto matches = parse(c.words);
    ASSERT_TRUE(matches) << testing::PrintToString(c.words) << matches.error().text;
    EXPECT_EQ(matches->subcommand()->get<std::string>("lines"), c.lines)
        << testing::PrintToString(c.words);
    EXPECT_EQ(matches->subcommand()->get<std::string>("boot"), c.boot)
        << testing::PrintToString(c.words);
  }
}

TEST(Parser, TakesNegativeNumbersAndDashedWordsAsPositionalsWhereAllowed) {
  // `look` allows negative numbers, so both words fill positionals in declared order, x then y. A
  // fraction and an exponent count as numbers too.
  auto look = parse({"group", "look", "-0.5", "-1e-3"});
  ASSERT_TRUE(look) << look.error().text;
  const args::Matches& matches = *look->subcommand()->subcommand();
  EXPECT_EQ(matches.get<std::string>("x"), "-0.5");
  EXPECT_EQ(matches.get<std::string>("y"), "-1e-3");

  // `leaf` lacks that switch, so "-2" would be refused on its own. After `--` every word is a
  // positional, even one shaped like an option, and the `--` itself is not among the values.
  auto leaf = parse({"group", "leaf", "1", "--", "-2", "--json"});
  ASSERT_TRUE(leaf) << leaf.error().text;
  EXPECT_EQ(leaf->subcommand()->subcommand()->get_all<std::string>("ids"),
            (std::vector<std::string>{"1", "-2", "--json"}));
  // An absent repeatable positional is an empty list, not an error.
  auto none = parse({"group", "leaf"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->subcommand()->subcommand()->get_all<std::string>("ids").empty());
}

TEST(Parser, PathsTakeAnyBytes) {
  // These bytes are not valid UTF-8. A path value keeps them as typed, while the plain text value
  // `service` refuses such input.
  auto matches = parse({"configure", "--file", "/tmp/\xff\xfe"});
  ASSERT_TRUE(matches) << matches.error().text;
  // Compares the native string, so the check sees the stored bytes without any conversion.
  EXPECT_EQ(matches->subcommand()->get<std::filesystem::path>("file")->native(), "/tmp/\xff\xfe");
}

TEST(Parser, HelpAndVersionGoToStandardOutputWithStatusZero) {
  auto version = parse({"logs", "-V"});
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().kind, ParseError::Kind::usage);  // only the root has a version

  struct Case {
    std::vector<std::string> words;
    ParseError::Kind kind;
    std::string starts_with;
  };
  // `-h` opens with the short description, `--help` and the `help` subcommand with the long one;
  // `leaf` has no long one, so its short one is used. Only the start is compared, since the full
  // screens are checked against the goldens.
  const Case cases[] = {
      {{"-V"}, ParseError::Kind::version, "tool 1.2.3\n"},
      {{"--version"}, ParseError::Kind::version, "tool 1.2.3\n"},
      {{"logs", "-h"}, ParseError::Kind::help, "Read logs\n\nUsage: tool logs"},
      {{"logs", "--help"}, ParseError::Kind::help, "Read logs.\n\nThe second paragraph.\n\nUsage:"},
      {{"help", "logs"}, ParseError::Kind::help, "Read logs.\n\nThe second paragraph.\n\nUsage:"},
      {{"group", "help", "leaf"}, ParseError::Kind::help, "A leaf\n\nUsage: tool group leaf"},
      {{},
       ParseError::Kind::help_instead_of_nothing,
       "A tool for tests\n\nUsage: tool [OPTIONS] <COMMAND>"},
      {{"group"},
       ParseError::Kind::help_instead_of_nothing,
       "Groups leaves\n\nUsage: tool group [OPTIONS] <COMMAND>"},
  };
  for (const Case& c : cases) {
    auto result = parse(c.words);
    ASSERT_FALSE(result) << testing::PrintToString(c.words);
    EXPECT_EQ(result.error().kind, c.kind) << testing::PrintToString(c.words);
    EXPECT_TRUE(result.error().text.starts_with(c.starts_with)) << result.error().text;
    // Help that was asked for is a success: standard output, status 0. Help shown because a needed
    // subcommand was missing counts as a failure: not standard output, status 2.
    bool shown = c.kind != ParseError::Kind::help_instead_of_nothing;
    EXPECT_EQ(result.error().to_stdout(), shown);
    EXPECT_EQ(result.error().exit_status(), shown ? 0 : 2);
  }
}

TEST(Parser, ExitsWithTheErrorsStatusAndStream) {
  auto refused = parse({"logs"});
  ASSERT_FALSE(refused);
  // EXPECT_EXIT runs the call in a child process, so ending it leaves the test running, and
  // matches the pattern against standard error only.
  EXPECT_EXIT(args::exit_with(refused.error()), testing::ExitedWithCode(2),
              "required arguments were not provided");
  auto nothing = parse({});
  ASSERT_FALSE(nothing);
  // The pattern is a regular expression, so the brackets are escaped to match literally.
  EXPECT_EXIT(args::exit_with(nothing.error()), testing::ExitedWithCode(2),
              "Usage: tool \\[OPTIONS\\] <COMMAND>");
  auto version = parse({"--version"});
  ASSERT_FALSE(version);
  EXPECT_EXIT(args::exit_with(version.error()), testing::ExitedWithCode(0), "");
}

// For a check the program makes once parsing has succeeded: the caller supplies only the message,
// and the `error: ` prefix, the root's usage and the closing hint are added around it.
TEST(Parser, WordsARefusalFoundAfterParsingWithTheRootsUsage) {
  EXPECT_EQ(
      args::usage_error(args_test::tool_tree(), "a subcommand is required but one was not provided")
          .text,
      "error: a subcommand is required but one was not provided\n\n"
      "Usage: tool [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n");
}

}  // namespace
