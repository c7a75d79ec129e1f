/*
 * Tests the command line from words to command values. parse runs the words through the option
 * tree, and read goes on to command_from_matches, so a test can stop at the parser or check the
 * finished Command. as and sub then pick one alternative out of the command variant and out of a
 * group's nested variant. The tables cover accepted words, refused words, tips and help, and the
 * last test skips the parser and feeds hand-built args::Matches to the reading step.
 */
#include <gtest/gtest.h>
#include <args/parser.hpp>
#include <gaitctl/command.hpp>
#include <gaitctl/command_tree.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using gaitctl::Command;
using Words = std::vector<std::string>;

std::expected<args::Matches, args::ParseError> parse(const Words& words) {
  return args::parse(gaitctl::cli::global_options(), words);
}

// The command value of words the parser accepts; a failure fails the test.
Command read(const Words& words) {
  auto matches = parse(words);
  if (!matches) {
    // ADD_FAILURE lets the function still return a value, which an ASSERT macro cannot do here.
    // The Quack returned is a placeholder, so a following as<T> for another type reports a second
    // failure.
    ADD_FAILURE() << "refused: " << matches.error().text;
    return gaitctl::Quack{};
  }
  auto command = gaitctl::command_from_matches(*matches);
  if (!command) {
    ADD_FAILURE() << "not read: " << command.error();
    return gaitctl::Quack{};
  }
  return *command;
}

// Returns a reference into command, or to a static default when another alternative is held, so
// the caller's next checks run instead of dereferencing null. The command must outlive the result.
template <class T>
const T& as(const Command& command) {
  static const T empty{};
  const T* value = std::get_if<T>(&command);
  if (value == nullptr) ADD_FAILURE() << "another command, index " << command.index();
  return value ? *value : empty;
}

// Returns a copy, unlike as, so the result may be kept after the group is gone. Group needs a
// variant member called command.
template <class T, class Group>
T sub(const Group& group) {
  const T* value = std::get_if<T>(&group.command);
  if (value == nullptr) ADD_FAILURE() << "another subcommand, index " << group.command.index();
  return value ? *value : T{};
}

TEST(CommandLine, DefaultsAndGivenValuesReachTheCommandValue) {
  using namespace gaitctl;
  struct Case {
    Words words;
    std::function<void(const Command&)> check;
  };
  const Case cases[] = {
      {{"logs", "gaitd"},
       [](const Command& c) {
         EXPECT_EQ(as<Logs>(c).service, "gaitd");
         EXPECT_EQ(as<Logs>(c).lines, 100u);
         EXPECT_EQ(as<Logs>(c).boot, 0);
         EXPECT_FALSE(as<Logs>(c).json);
       }},
      {{"logs", "gaitd", "-b", "-1", "-n", "20"},
       [](const Command& c) {
         // The word -1 after -b is taken as its value, not as an option.
         EXPECT_EQ(as<Logs>(c).boot, -1);
         EXPECT_EQ(as<Logs>(c).lines, 20u);
       }},
      {{"update", "log"}, [](const Command& c) { EXPECT_EQ(sub<update::Log>(as<Update>(c)).limit, 20u); }},
      {{"monitor"},
       [](const Command& c) {
         EXPECT_EQ(as<Monitor>(c).hz, 10u);
         EXPECT_FALSE(as<Monitor>(c).json);
       }},
      {{"monitor", "--hz", "0", "--json"},
       [](const Command& c) {
         // Zero gets through the parser and the reading step; neither puts a lower bound of 1 on
         // it.
         EXPECT_EQ(as<Monitor>(c).hz, 0u);
         EXPECT_TRUE(as<Monitor>(c).json);
       }},
      {{"frame"}, [](const Command& c) { EXPECT_EQ(as<Frame>(c).output, "frame.uyvy"); }},
      {{"configure", "--list", "--json"},
       [](const Command& c) {
         EXPECT_EQ(as<Configure>(c).file, "/etc/robot/gaitd.toml");
         EXPECT_TRUE(as<Configure>(c).list);
         EXPECT_TRUE(as<Configure>(c).json);
       }},
      {{"robot", "look", "0.3", "0", "0.1"},
       [](const Command& c) {
         auto look = sub<robot::Look>(as<Robot>(c));
         // The comparison is exact, so the text 0.3 has to give the same double as the literal.
         EXPECT_EQ(look.x, 0.3);
         EXPECT_EQ(look.z, 0.1);
         EXPECT_EQ(look.neck_pitch, 0.0);
       }},
      {{"robot", "look", "1", "0.5", "-0.1", "--neck-pitch", "-0.2"},
       [](const Command& c) {
         auto look = sub<robot::Look>(as<Robot>(c));
         EXPECT_EQ(look.y, 0.5);
         // A negative positional has to be told apart from an option that starts with a dash.
         EXPECT_EQ(look.z, -0.1);
         EXPECT_EQ(look.neck_pitch, -0.2);
       }},
      {{"robot", "reboot-motors"},
       [](const Command& c) { EXPECT_TRUE(sub<robot::RebootMotors>(as<Robot>(c)).ids.empty()); }},
      {{"robot", "reboot-motors", "3", "7", "12"},
       [](const Command& c) {
         // Repeated positionals are gathered in order, each as a std::uint8_t; with none given the
         // list is empty, as the row before checks.
         EXPECT_EQ(sub<robot::RebootMotors>(as<Robot>(c)).ids, (std::vector<std::uint8_t>{3, 7, 12}));
       }},
      {{"robot", "enable"},
       [](const Command& c) {
         auto enable = sub<robot::Enable>(as<Robot>(c));
         EXPECT_FALSE(enable.off);
         EXPECT_FALSE(enable.toggle);
       }},
      {{"robot", "relax"}, [](const Command& c) { EXPECT_FALSE(sub<robot::Relax>(as<Robot>(c)).yes); }},
      {{"robot", "do", "anything_at_all", "--json"},
       [](const Command& c) {
         // The skill name is kept as typed and is not checked against a list at this stage.
         EXPECT_EQ(sub<robot::Do>(as<Robot>(c)).skill, "anything_at_all");
         EXPECT_TRUE(sub<robot::Do>(as<Robot>(c)).json);
       }},
      {{"policy", "search"},
       [](const Command& c) {
         // std::get throws on another alternative and GoogleTest reports that as a failure,
         // without the index that sub would print.
         EXPECT_EQ(std::get<policy::Search>(as<Policy>(c).command).query, "quillet");
         EXPECT_EQ(as<Policy>(c).file, "/etc/robot/gaitd.toml");
       }},
      {{"policy", "search", "flamingo"},
       [](const Command& c) { EXPECT_EQ(std::get<policy::Search>(as<Policy>(c).command).query, "flamingo"); }},
      {{"policy", "--file", "/tmp/test.toml", "reset", "walk"},
       [](const Command& c) {
         // --file belongs to policy and goes before reset; after it, the refused table expects an
         // error.
         EXPECT_EQ(as<Policy>(c).file, "/tmp/test.toml");
         EXPECT_EQ(std::get<policy::Reset>(as<Policy>(c).command).slot, "walk");
       }},
      {{"policy", "reset"},
       [](const Command& c) { EXPECT_FALSE(std::get<policy::Reset>(as<Policy>(c).command).slot); }},
      {{"policy", "update", "--version", "v2"},
       [](const Command& c) { EXPECT_EQ(std::get<policy::Update>(as<Policy>(c).command).version, "v2"); }},
      {{"policy", "load", "sideways", "x.onnx"},
       [](const Command& c) { EXPECT_EQ(std::get<policy::Load>(as<Policy>(c).command).slot, "sideways"); }},
      {{"policy", "add", "bow", "some/repo", "--hold", "2.5", "--command", "0,1"},
       [](const Command& c) {
         auto add = std::get<policy::Add>(as<Policy>(c).command);
         EXPECT_EQ(add.hold, 2.5);
         EXPECT_FALSE(add.unwind);
         EXPECT_EQ(add.command, "0,1");
         EXPECT_FALSE(add.unwind_command);
       }},
      {{"pad", "bind", "a", ""},
       [](const Command& c) {
         EXPECT_EQ(sub<pad::Bind>(as<Pad>(c)).button, "a");
         // An empty word counts as a given argument; leaving it out is refused.
         EXPECT_EQ(sub<pad::Bind>(as<Pad>(c)).skill, "");
       }},
      {{"pad", "pair", "--timeout", "0"},
       [](const Command& c) {
         EXPECT_EQ(sub<pad::Pair>(as<Pad>(c)).timeout, 0u);
         EXPECT_FALSE(sub<pad::Pair>(as<Pad>(c)).mac);
       }},
      {{"pad", "reset"}, [](const Command& c) { EXPECT_FALSE(sub<pad::Reset>(as<Pad>(c)).button); }},
      {{"net", "connect", "x"},
       [](const Command& c) {
         // Neither key source is required, but giving both is refused.
         EXPECT_FALSE(sub<net::Connect>(as<Net>(c)).psk);
         EXPECT_FALSE(sub<net::Connect>(as<Net>(c)).psk_stdin);
       }},
      {{"net", "connect", "x", "--psk-stdin"},
       [](const Command& c) { EXPECT_TRUE(sub<net::Connect>(as<Net>(c)).psk_stdin); }},
      {{"system", "reboot", "--yes"},
       [](const Command& c) { EXPECT_TRUE(sub<system_cmd::Reboot>(as<System>(c)).yes); }},
      {{"chorale", "--piece", "255"}, [](const Command& c) { EXPECT_EQ(as<Chorale>(c).piece, 255); }},
      {{"chorale"}, [](const Command& c) { EXPECT_FALSE(as<Chorale>(c).piece); }},
      {{"zorl-detector", "update", "--version", "v2"},
       [](const Command& c) { EXPECT_EQ(sub<detector::Update>(as<ZorlDetector>(c)).version, "v2"); }},
      {{"zorl-detector", "check", "--json"},
       [](const Command& c) { EXPECT_TRUE(sub<detector::Check>(as<ZorlDetector>(c)).json); }},
      {{"update", "apply", "daemon", "--staging", "--version", "1.2.3-rc.1"},
       [](const Command& c) {
         auto apply = sub<update::Apply>(as<Update>(c));
         EXPECT_TRUE(apply.staging);
         // The ASSERT guards the dereference below and leaves just this lambda, so the loop goes
         // on with the next row.
         ASSERT_TRUE(apply.version);
         EXPECT_EQ(apply.version->to_string(), "1.2.3-rc.1");
       }},
      {{"update", "check"}, [](const Command& c) { EXPECT_FALSE(sub<update::Check>(as<Update>(c)).component); }},
      {{"update", "show", "7", "--no-journal"},
       [](const Command& c) {
         EXPECT_EQ(sub<update::Show>(as<Update>(c)).run, 7u);
         EXPECT_TRUE(sub<update::Show>(as<Update>(c)).no_journal);
       }},
      {{"version"}, [](const Command& c) { EXPECT_FALSE(as<Version>(c).json); }},
      {{"completions", "zsh"}, [](const Command& c) { EXPECT_EQ(as<Completions>(c).shell, args::Shell::zsh); }},
  };
  for (const Case& c : cases) {
    // Adds the words to each failure message below, since the lambdas don't know their row.
    SCOPED_TRACE(::testing::PrintToString(c.words));
    c.check(read(c.words));
  }
}

TEST(CommandLine, GlobalEndpointsHaveDefaultsAndWorkAfterTheSubcommand) {
  // The result of parse is dereferenced unchecked, so these words must be ones the tree accepts.
  // No endpoint option is given, which leaves the defaults.
  auto defaults = gaitctl::global_options_from_matches(*parse({"version"}));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->socket, "/run/patchd.sock");
  EXPECT_EQ(defaults->robot_socket, "/run/gaitd.sock");
  EXPECT_EQ(defaults->pad_config, "/etc/robot/gaitd.toml");
  EXPECT_EQ(defaults->config_socket, "/run/tunerd.sock");
  EXPECT_EQ(defaults->pad_socket, "/run/joyd/pad.sock");
  EXPECT_EQ(defaults->tof_socket, "/run/rangerd/tof.sock");
  EXPECT_EQ(defaults->media_socket, "/run/visord/media.sock");

  // The endpoints are given after a nested subcommand, two levels down, and must still reach the
  // global options.
  auto after = gaitctl::global_options_from_matches(
      *parse({"update", "status", "--socket", "/t/p.sock", "--media-socket", "/t/m.sock"}));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->socket, "/t/p.sock");
  EXPECT_EQ(after->media_socket, "/t/m.sock");
}

TEST(CommandLine, RefusesWhatTheTreeForbidsBeforeAnythingRuns) {
  // The rows are refused for different reasons: options that exclude each other, such as --ref
  // with --version or --staging; values that don't convert, such as 300 for a motor id or 256 for
  // a piece, where 255 passes; missing arguments, such as the third number of look; an option that
  // needs another, as --json of configure needs --list; and options unknown to the command or put
  // after the wrong word, as --file after reset.
  const Words refused[] = {
      {"update", "apply", "daemon", "--version", "1.2.3", "--ref", "main"},
      {"update", "apply", "daemon", "--staging", "--ref", "main"},
      {"update", "apply", "daemon", "--from", "./d", "--staging"},
      {"update", "apply", "daemon", "--version", "one"},
      {"update", "select", "daemon"},
      {"robot", "enable", "--off", "--toggle"},
      {"robot", "reboot-motors", "3", "300"},
      {"robot", "look", "1", "0"},
      {"robot", "do"},
      {"robot", "init", "-j"},
      {"net", "connect", "x", "--psk", "a", "--psk-stdin"},
      {"configure", "--json"},
      {"quack", "--json"},
      {"policy", "reset", "walk", "--file", "/tmp/t.toml"},
      {"policy", "load", "walk"},
      {"policy", "add", "bow", "r", "--hold", "abc"},
      {"pad", "bind", "a"},
      {"pad", "pair", "--timeout", "-1"},
      {"chorale", "--piece", "256"},
      {"completions", "tcsh"},
      {"logs"},
      {"version", "--verbose"},
  };
  for (const Words& words : refused) {
    SCOPED_TRACE(::testing::PrintToString(words));
    auto matches = parse(words);
    // ASSERT, because error() on a result that holds a value is undefined; an accepted row
    // therefore ends the whole test.
    ASSERT_FALSE(matches);
    EXPECT_EQ(matches.error().kind, args::ParseError::Kind::usage) << matches.error().text;
    EXPECT_EQ(matches.error().exit_status(), 2);
  }
}

// The tip under an unknown option weighs the names, not the dashes they share.
TEST(CommandLine, SimilarArgumentTipOnlyForANearMiss) {
  const std::string tip = "tip: a similar argument exists: ";
  struct Case {
    Words words;
    std::string suggested;  // "" when no tip is given
  };
  // --off exists under robot enable but gets no tip under quack. --robot-sockt and --pad-confg
  // each lack one letter and are matched, one before the subcommand and one after it.
  const Case cases[] = {
      {{"quack", "--off"}, ""},
      {{"--robot-sockt", "/t/g.sock", "quack"}, "'--robot-socket'"},
      {{"quack", "--pad-confg", "/t/g.toml"}, "'--pad-config'"},
      {{"quack", "--xyz"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto matches = parse(c.words);
    ASSERT_FALSE(matches);
    const std::string& text = matches.error().text;
    if (c.suggested.empty()) {
      EXPECT_EQ(text.find(tip), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(tip + c.suggested + "\n"), std::string::npos) << text;
    }
  }
}

TEST(CommandLine, GroupsGivenNothingShowTheirHelpWithStatusTwo) {
  const Words groups[] = {{},          {"net"},    {"system"}, {"robot"},        {"pad"},
                          {"update"},  {"account"}, {"policy"}, {"zorl-detector"}};
  for (const Words& words : groups) {
    SCOPED_TRACE(::testing::PrintToString(words));
    auto matches = parse(words);
    ASSERT_FALSE(matches);
    EXPECT_EQ(matches.error().kind, args::ParseError::Kind::help_instead_of_nothing);
    EXPECT_EQ(matches.error().exit_status(), 2);
    // Help that nobody asked for stays out of stdout, so a pipe doesn't take it for output.
    EXPECT_FALSE(matches.error().to_stdout());
  }
}

TEST(CommandLine, TheVersionFlagIsTheToolsOwnAndTheVersionCommandIsACommand) {
  for (const Words& words : {Words{"--version"}, Words{"-V"}}) {
    auto matches = parse(words);
    ASSERT_FALSE(matches);
    EXPECT_EQ(matches.error().kind, args::ParseError::Kind::version);
    // The number is fixed in this text, so a new tool version has to change it here too.
    EXPECT_EQ(matches.error().text, "gaitctl 0.15.1\n");
  }
  EXPECT_TRUE(std::holds_alternative<gaitctl::Version>(read({"version", "--json"})));
  // Below the root only the commands that define a --version option take one.
  EXPECT_FALSE(parse({"robot", "init", "--version"}));
}

// The parser refuses logs or policy alone before reading starts, so the matches are built by hand
// to reach these errors. Each one lacks a subcommand or argument, or names a subcommand that the
// reader doesn't know.
TEST(CommandLine, ReadingFailsWithTheFixedTextsWhenTreeAndReadingDrift) {
  args::Matches nothing;
  EXPECT_EQ(gaitctl::command_from_matches(nothing).error(),
            "a subcommand is required but one was not provided");

  args::Matches unknown;
  unknown.choose("teleport");
  EXPECT_EQ(gaitctl::command_from_matches(unknown).error(),
            "the subcommand 'teleport' wasn't recognized");

  args::Matches logs;
  logs.choose("logs");
  EXPECT_EQ(gaitctl::command_from_matches(logs).error(),
            "the following required argument was not provided: service");

  args::Matches load;
  load.choose("load").add("slot", std::string("walk"), false);
  EXPECT_EQ(gaitctl::policy_command_from_matches(load).error(),
            "the following required argument was not provided: source");

  // The nested level has to fail with the same text as the empty root above.
  args::Matches policy_root;
  policy_root.choose("policy");
  EXPECT_EQ(gaitctl::command_from_matches(policy_root).error(),
            "a subcommand is required but one was not provided");

  args::Matches detector;
  detector.choose("dance");
  EXPECT_EQ(gaitctl::detector_command_from_matches(detector).error(),
            "the subcommand 'dance' wasn't recognized");

  // All endpoints are missing, and the message names socket alone.
  EXPECT_EQ(gaitctl::global_options_from_matches(nothing).error(),
            "the following required argument was not provided: socket");
}

}  // namespace
