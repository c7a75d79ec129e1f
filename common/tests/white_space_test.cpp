#include "zorl/white_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(TrimWhiteSpace, TakesUnicodeBlanksFromBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" a b ", "a b"},
      {"\u00A0abc\u3000", "abc"},
      {"\u2028x\u0085\u200A", "x"},
      {"\u200Bx", "\u200Bx"},  // U+200B is no white space
      {"\0x\0"s, "\0x\0"s},    // nor is NUL
      {"\u65E5 ", "\u65E5"},
      {" \xFF\x80 ", "\xFF\x80"},                  // ill-formed bytes stay, blanks around them go
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},  // an overlong blank is no blank
      {"\tx\xE3\x80", "x\xE3\x80"},                // nor is U+3000 cut short
  };
  for (const auto& c : cases) EXPECT_EQ(zorl::trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(TrimCharacters, StripsWhateverThePredicateNamesInAnyMix) {
  const auto nul_or_blank = [](char32_t c) { return c == 0 || zorl::is_white_space(c); };
  EXPECT_EQ(zorl::trim_characters("\0 abc\0\n"s, nul_or_blank), "abc");
  EXPECT_EQ(zorl::trim_characters("\u00A0\u00A0", nul_or_blank), "");
}

TEST(SplitWhiteSpace, GivesThePiecesBetweenRunsOfUnicodeBlanks) {
  struct Case {
    std::string text;
    std::vector<std::string_view> pieces;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \u3000\t", {}},
      {"a", {"a"}},
      {" a  b\u00A0\u2003c\n", {"a", "b", "c"}},
      {"\u65E5\u200Bx \u0085y", {"\u65E5\u200Bx", "y"}},
      {"\xE2\xC2\xA0x", {"\xE2", "x"}},  // a broken lead does not hide the blank after it
      {"\xFF \xC0\xA0", {"\xFF", "\xC0\xA0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(zorl::split_white_space(c.text), c.pieces) << c.text;
}

}  // namespace
