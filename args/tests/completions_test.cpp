/*
 * Checks the generated completion scripts in two ways: as text against golden files for every
 * listed shell, and by running some of them in real shells. The scripts are built from one shared
 * sample tree and written to a temporary folder. The tests that run a shell need bash, zsh and
 * fish installed.
 */
#include <gtest/gtest.h>
#include <args/completions.hpp>
#include <testing/golden.hpp>
#include <testing/shell_output.hpp>
#include <testing/temp_folder.hpp>

#include "tool_tree.hpp"

namespace {

// Found from this source file's own path, so a relative working directory does not matter as long
// as __FILE__ is absolute.
const std::filesystem::path completion_goldens = std::filesystem::path(__FILE__).parent_path() / "golden";

// Goes over shell_names, so a shell added there needs a golden file named after it. Shell names
// are case-sensitive: "Bash" is refused.
TEST(Completions, EachShellsScriptMatchesItsGoldenFile) {
  for (std::string_view name : args::shell_names) {
    auto shell = args::shell_from_name(name);
    ASSERT_TRUE(shell) << name;
    testing::expect_golden(completion_goldens / ("completions." + std::string(name)),
                           args::completion_script(args_test::tool_tree(), *shell, "tool"));
  }
  EXPECT_FALSE(args::shell_from_name("Bash"));
  EXPECT_FALSE(args::shell_from_name("tcsh"));
}

using testing::shell_output;

// The bash script loaded into a real bash, asked what completes a line.
std::string bash_completes(const std::filesystem::path& script, const std::string& line) {
  // Does what bash does on a Tab press: fills COMP_WORDS with the line, points COMP_CWORD at its
  // last word and calls the completion function. For "tool co" the index is 1. The replies are
  // printed one per line.
  std::string program =
      "source '" + script.string() + "'; COMP_WORDS=(" + line +
      "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tool; printf '%s\\n' \"${COMPREPLY[@]}\"";
  // The quoted heredoc marker stops the outer shell from expanding anything, so the dollar signs
  // and quotes of the program reach the inner bash unchanged.
  return shell_output("bash --norc --noprofile -c \"$(cat <<'SCRIPT'\n" + program +
                      "\nSCRIPT\n)\" 2>&1");
}

TEST(Completions, BashCompletesCommandsOptionsAndWordsThroughTheTree) {
  testing::TempFolder dir("args");
  auto script = dir.write(
      "tool.bash", args::completion_script(args_test::tool_tree(), args::Shell::bash, "tool"));
  struct Case {
    std::string line;
    std::string replies;
  };
  // The replies are compared in order. The empty word '' asks for everything that fits at that
  // place, and the line with --socket /tmp shows that an option's value is not mistaken for a
  // subcommand.
  const Case cases[] = {
      {"tool co", "configure\ncompletions\n"},
      {"tool configure --l", "--list\n"},
      {"tool completions ''", "--socket\n-h\n--help\nbash\nzsh\n"},
      {"tool --socket /tmp group l", "leaf\nlook\n"},
      {"tool group leaf --s", "--socket\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(bash_completes(script, c.line), c.replies) << c.line;
}

// Each shell reads its script without a syntax error (elvish and PowerShell
// are not packaged for this system; their scripts are held by the golden files).
TEST(Completions, BashZshAndFishReadTheirScripts) {
  testing::TempFolder dir("args");
  // The -n flag makes these shells parse a script without running it.
  const std::pair<args::Shell, std::string> shells[] = {
      {args::Shell::bash, "bash --norc --noprofile -n"},
      {args::Shell::zsh, "zsh -f -n"},
      {args::Shell::fish, "fish -n"}};
  for (const auto& [shell, check] : shells) {
    auto script =
        dir.write("script", args::completion_script(args_test::tool_tree(), shell, "tool"));
    // Error output is merged in, so a warning fails the test even when the exit status is 0.
    EXPECT_EQ(shell_output(check + " '" + script.string() + "' 2>&1; echo status=$?"), "status=0\n")
        << check;
  }
}

TEST(Completions, FishCompletesCommandsAndOptionsThroughTheTree) {
  testing::TempFolder dir("args");
  auto script = dir.write(
      "tool.fish", args::completion_script(args_test::tool_tree(), args::Shell::fish, "tool"));
  // complete -C makes fish print what it would offer for the line, each word followed by a tab and
  // its description, so the help texts are checked as well.
  auto complete = [&](const std::string& line) {
    return shell_output("fish --no-config -c 'source " + script.string() + "; complete -C \"" +
                        line + "\"' 2>&1");
  };
  // fish sorts what it offers.
  EXPECT_EQ(complete("tool co"),
            "completions\tPrint a completion script\nconfigure\tEdit the file\n");
  EXPECT_EQ(complete("tool group l"), "leaf\tA leaf\nlook\tLook somewhere\n");
  EXPECT_EQ(complete("tool configure --li"), "--list\tList and exit\n");
}

}  // namespace
