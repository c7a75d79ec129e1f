/*
 * Checks the repair of ill-formed UTF-8 and the trimming of characters from both ends of a text.
 * Tables of input and expected output cover the repair and the white space; trimming by a caller's
 * own predicate is checked directly.
 */
#include "zorl/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Builds the expected run of U+FFFD; the comparison counts on narrow literals being encoded as
// UTF-8.
std::string replaced(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "\uFFFD";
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
      {"\u00E9\u65E5\U0001F3B5", "\u00E9\u65E5\U0001F3B5"},
      {"a\xFF!", "a" + replaced(1) + "!"},
      {"\xC0\xAF", replaced(2)},          // overlong: neither byte starts a character
      {"\xE0\x80\x80", replaced(3)},      // overlong three-byte form
      {"\xED\xA0\x80", replaced(3)},      // a surrogate
      {"\xF4\x90\x80\x80", replaced(4)},  // above U+10FFFF
      {"\xE6\x97", replaced(1)},          // cut off at the end: one replacement
      {"\xE6\x97!", replaced(1) + "!"},   // cut off before an ASCII byte
      {"\xF0\x9F\x8E\U0001F3B5", replaced(1) + "\U0001F3B5"},
      {"a\0b"s, "a\0b"s},
  };
  for (const auto& c : cases) EXPECT_EQ(zorl::lossy_utf8(c.bytes), c.text) << c.bytes;
}

TEST(TrimWhiteSpace, TakesUnicodeBlanksFromBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Text made up of blanks alone trims to nothing, while blanks between other characters stay, as
  // in "a b". The NUL row needs the s suffix to keep its zero bytes.
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" a b ", "a b"},
      {"\u00A0abc\u3000", "abc"},
      {"\u2028x\u0085\u200A", "x"},
      {"\u200Bx", "\u200Bx"},  // U+200B is no white space
      {"\0x\0"s, "\0x\0"s},    // nor is NUL
      {"\u65E5 ", "\u65E5"},
  };
  for (const auto& c : cases) EXPECT_EQ(zorl::trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(TrimCharacters, StripsWhateverThePredicateNamesInAnyMix) {
  // Adds NUL to the white space, since trimming white space alone leaves it in place.
  const auto nul_or_blank = [](char32_t c) { return c == 0 || zorl::is_white_space(c); };
  EXPECT_EQ(zorl::trim_characters("\0 abc\0\n"s, nul_or_blank), "abc");
  // U+00A0 is two bytes in UTF-8; the predicate judges whole code points, so no half character may
  // remain.
  EXPECT_EQ(zorl::trim_characters("\u00A0\u00A0", nul_or_blank), "");
}

}  // namespace
