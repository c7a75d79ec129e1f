/*
 * Parses command lines that ask for help against the shared tool tree and compares each screen
 * with a stored golden file. The parser hands help back as the error of a failed result, so the
 * screen is read from there.
 */
#include <gtest/gtest.h>
#include <args/help.hpp>
#include <testing/golden.hpp>

#include "tool_tree.hpp"

namespace {

// Built from the path the compiler was given for this source, so the goldens sit beside it; a
// relative path would resolve against the working directory.
const std::filesystem::path help_goldens = std::filesystem::path(__FILE__).parent_path() / "golden";

// Each help screen as an operator sees it, short and long form.
TEST(Help, MatchesItsGoldenFile) {
  struct Case {
    std::vector<std::string> words;
    std::string file;
  };
  const Case cases[] = {
      {{"-h"}, "root_short.txt"},
      {{"--help"}, "root_long.txt"},
      {{"logs", "-h"}, "logs_short.txt"},
      {{"logs", "--help"}, "logs_long.txt"},
      {{"configure", "-h"}, "configure_short.txt"},
      {{"configure", "--help"}, "configure_long.txt"},
      {{"group", "leaf", "-h"}, "leaf_short.txt"},
      {{"completions", "-h"}, "completions_short.txt"},
  };
  for (const Case& c : cases) {
    auto result = args_test::parse(c.words);
    ASSERT_FALSE(result);
    testing::expect_golden(help_goldens / c.file, result.error().text);
  }
}

}  // namespace
