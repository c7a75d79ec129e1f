/*
 * Walks the command tree depth first, parses each command's words with a help flag added, and
 * joins the resulting texts into one string. That string is compared with one golden file for -h
 * and another for --help, so a changed text or a reordered command shows up as a difference.
 */
#include <gtest/gtest.h>
#include <args/parser.hpp>
#include <gaitctl/command_tree.hpp>
#include <testing/golden.hpp>

#include <string>
#include <vector>

namespace {

// The help of every command of the tree, in tree order, each under a line
// naming the words that asked for it.
void collect(const args::Command& command, std::vector<std::string> path, const std::string& flag,
             std::string& out) {
  std::vector<std::string> words = path;
  words.push_back(flag);
  auto shown = args::parse(gaitctl::cli::global_options(), words);
  out += "==== gaitctl";
  for (const std::string& word : words) out += " " + word;
  out += "\n";
  // The parser hands help back as an error of kind help, so a successful parse is a failure here
  // too. Returning skips the commands below this one.
  if (shown || shown.error().kind != args::ParseError::Kind::help) {
    ADD_FAILURE() << out;
    return;
  }
  out += shown.error().text;
  for (const args::Command& sub : command.subcommands()) {
    std::vector<std::string> deeper = path;
    deeper.push_back(sub.name());
    collect(sub, deeper, flag, out);
  }
}

TEST(HelpTexts, EveryCommandsShortAndLongHelpMatchTheirGoldenFiles) {
  const args::Command root = gaitctl::cli::global_options();
  for (const std::string flag : {"-h", "--help"}) {
    std::string all;
    collect(root, {}, flag, all);
    testing::expect_golden(std::string(GAITCTL_GOLDEN_DIR) + (flag == "-h" ? "/short_help.txt"
                                                                           : "/long_help.txt"),
                           all);
  }
}

}  // namespace
