#include "zorl/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::string_view FFFD = "\xEF\xBF\xBD";

std::string replaced(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += FFFD;
  return out;
}

TEST(LossyUtf8, EachMaximalIllFormedSubsequenceBecomesOneReplacement) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5"},
      {"a\xFF"
       "b",
       "a" + replaced(1) + "b"},
      {"\xC0\xAF", replaced(2)},          // overlong: neither byte starts a character
      {"\xE0\x80\x80", replaced(3)},      // overlong three-byte form
      {"\xED\xA0\x80", replaced(3)},      // a surrogate
      {"\xF4\x90\x80\x80", replaced(4)},  // above U+10FFFF
      {"\xE6\x97", replaced(1)},          // cut off at the end: one replacement
      {"\xE6\x97"
       "a",
       replaced(1) + "a"},  // cut off before an ASCII byte
      {"\xF0\x9F\x8E"
       "\xF0\x9F\x8E\xB5",
       replaced(1) + "\xF0\x9F\x8E\xB5"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(zorl::lossy_utf8(c.bytes), c.text) << c.bytes;
}

TEST(TrimWhiteSpace, TakesUnicodeBlanksFromBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" a b ", "a b"},
      {"\xC2\xA0"
       "abc"
       "\xE3\x80\x80",
       "abc"},  // U+00A0, U+3000
      {"\xE2\x80\xA8"
       "x"
       "\xC2\x85"
       "\xE2\x80\x8A",
       "x"},  // U+2028, U+0085, U+200A
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},                                               // U+200B is no white space
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},  // nor is NUL
      {"\xE6\x97\xA5 ", "\xE6\x97\xA5"},
  };
  for (const auto& c : cases) EXPECT_EQ(zorl::trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(TrimCharacters, StripsWhateverThePredicateNamesInAnyMix) {
  const auto nul_or_blank = [](char32_t c) { return c == 0 || zorl::is_white_space(c); };
  EXPECT_EQ(zorl::trim_characters(std::string("\0 abc\0\n", 7), nul_or_blank), "abc");
  EXPECT_EQ(zorl::trim_characters("\xC2\xA0\xC2\xA0", nul_or_blank), "");
}

}  // namespace
