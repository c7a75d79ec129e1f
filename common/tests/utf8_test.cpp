/*
 * Checks how UTF-8 is read, repaired and written. One table of byte strings drives two
 * parameterized tests: the first hands over the whole text, the second feeds a decoder byte by
 * byte, so both ways of reading answer to the same rows. The remaining tests cover repair inside
 * longer text, the decoder's state after a reset or a refusal, and the encoder, whose output is
 * read back through the decoder.
 */
#include "zorl/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// No byte of a row can have this index, so it can mean "nothing refused" in the table and also
// keep the feeding loop going.
constexpr std::size_t kNone = std::string::npos;

// Rows fill these fields by position, so a new or moved field means changing the whole table. A
// refusal and a cut exclude each other: rows with cut_short set have refused_at at kNone.
struct Utf8Case {
  const char* name;
  std::string bytes;
  // Also 0 for the empty text, which still counts as valid UTF-8.
  std::size_t first_length;    // of the sequence at the front; 0 when malformed
  // This is where the sequence becomes impossible, not where it starts: E0 9F BF gives 1, because
  // E0 may open a character and 9F rules it out, while C0 AF gives 0.
  std::size_t refused_at;      // the byte the incremental form refuses, kNone if none
  // E2 82 is an example: both bytes fit but a third is due, so nothing is refused and the text is
  // still not valid.
  bool cut_short;              // a sequence is still open after the last byte
  std::u32string code_points;  // decoded up to the refusal
  // Unlike code_points, this goes on past the refusal: E2 C3 A9 decodes to nothing, yet its repair
  // is one U+FFFD followed by the intact C3 A9.
  std::string repaired;        // each maximal ill-formed subsequence replaced
};

// Spells U+FFFD as its three bytes, so the expected text does not pass through the code under
// test. A count of 0 gives an empty string.
std::string fffd(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "\xEF\xBF\xBD";
  return out;
}

// The cases both the whole-text and the incremental callers rely on: every
// length at its lowest and highest value, the overlong forms, surrogates,
// values past U+10FFFF, stray bytes and sequences cut short. The repair
// writes one U+FFFD per maximal ill-formed subsequence, as Unicode advises.
const std::vector<Utf8Case> kCases = {
    {"ascii", "a\n", 1, kNone, false, U"a\n", "a\n"},
    {"empty", "", 0, kNone, false, U"", ""},
    {"two_bytes_lowest", "\xC2\x80", 2, kNone, false, U"\u0080", "\xC2\x80"},
    {"two_bytes_highest", "\xDF\xBF", 2, kNone, false, U"\u07FF", "\xDF\xBF"},
    {"three_bytes_lowest", "\xE0\xA0\x80", 3, kNone, false, U"\u0800", "\xE0\xA0\x80"},
    {"below_surrogates", "\xED\x9F\xBF", 3, kNone, false, U"\uD7FF", "\xED\x9F\xBF"},
    {"above_surrogates", "\xEE\x80\x80", 3, kNone, false, U"\uE000", "\xEE\x80\x80"},
    {"three_bytes_highest", "\xEF\xBF\xBF", 3, kNone, false, U"\uFFFF", "\xEF\xBF\xBF"},
    {"four_bytes_lowest", "\xF0\x90\x80\x80", 4, kNone, false, U"\U00010000", "\xF0\x90\x80\x80"},
    {"last_code_point", "\xF4\x8F\xBF\xBF", 4, kNone, false, U"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"mixed", "a\xE4\xB8\xAD\xC3\xA9", 1, kNone, false, U"a\u4E2D\u00E9", "a\xE4\xB8\xAD\xC3\xA9"},
    {"overlong_two_bytes", "\xC0\xAF", 0, 0, false, U"", fffd(2)},
    {"overlong_two_bytes_highest", "\xC1\xBF", 0, 0, false, U"", fffd(2)},
    {"overlong_three_bytes", "\xE0\x9F\xBF", 0, 1, false, U"", fffd(3)},
    {"overlong_four_bytes", "\xF0\x8F\xBF\xBF", 0, 1, false, U"", fffd(4)},
    {"lowest_surrogate", "\xED\xA0\x80", 0, 1, false, U"", fffd(3)},
    {"highest_surrogate", "\xED\xBF\xBF", 0, 1, false, U"", fffd(3)},
    {"past_last_code_point", "\xF4\x90\x80\x80", 0, 1, false, U"", fffd(4)},
    {"lead_past_last_code_point", "\xF5\x80\x80\x80", 0, 0, false, U"", fffd(4)},
    {"byte_ff", "ok\xFF", 1, 2, false, U"ok", "ok" + fffd(1)},
    {"lone_continuation", "\x80", 0, 0, false, U"", fffd(1)},
    {"two_bytes_cut", "\xC3", 0, kNone, true, U"", fffd(1)},
    {"three_bytes_cut", "\xE2\x82", 0, kNone, true, U"", fffd(1)},
    {"four_bytes_cut", "a\xF0\x9F\x98", 1, kNone, true, U"a", "a" + fffd(1)},
    {"cut_by_ascii", "\xE2\x82\x41", 0, 2, false, U"", fffd(1) + "A"},
    {"cut_by_new_lead", "\xE2\xC3\xA9", 0, 1, false, U"", fffd(1) + "\xC3\xA9"},
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, WholeTextFrontSequenceAndRepairAgreeWithTheBytes) {
  const auto& c = GetParam();
  // Two things make a text invalid, a refused byte or an end inside a sequence, and the row has to
  // be free of both.
  EXPECT_EQ(zorl::is_utf8(c.bytes), c.refused_at == kNone && !c.cut_short);
  EXPECT_EQ(zorl::utf8_sequence_length(c.bytes), c.first_length);
  const zorl::Utf8Character front = zorl::utf8_front(c.bytes);
  EXPECT_EQ(front.length, c.first_length);
  // Malformed and empty rows may have no code points at all, and front() on an empty string is
  // undefined.
  if (front.length != 0) {
    EXPECT_EQ(front.code_point, c.code_points.front());
  }
  // For the valid rows the expected repair equals the input, so this also checks that good text
  // passes through unchanged.
  EXPECT_EQ(zorl::replace_invalid_utf8(c.bytes), c.repaired);
}

// Stops at the first refusal, so the bytes after it are never fed and decoded holds just what came
// before.
TEST_P(Utf8, FedByteByByteRefusesAtTheFirstImpossibleByte) {
  const auto& c = GetParam();
  zorl::Utf8Decoder decoder;
  std::u32string decoded;
  std::size_t refused_at = kNone;
  for (std::size_t i = 0; i < c.bytes.size() && refused_at == kNone; ++i) {
    // Plain char may be signed; the cast keeps a byte such as FF at 255 instead of -1.
    switch (decoder.take(static_cast<unsigned char>(c.bytes[i]))) {
      case zorl::Utf8Decoder::Step::code_point:
        decoded.push_back(decoder.code_point());
        break;
      case zorl::Utf8Decoder::Step::invalid:
        refused_at = i;
        break;
      case zorl::Utf8Decoder::Step::more:
        break;
    }
  }
  EXPECT_EQ(refused_at, c.refused_at);
  // Rows with a refusal expect false here, so refusing a byte must also close the sequence it
  // broke.
  EXPECT_EQ(decoder.inside(), c.cut_short);
  EXPECT_EQ(decoded, c.code_points);
}

// The row's name becomes part of the test's name. GoogleTest takes letters, digits and underscores
// there and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceInvalidUtf8, EachMaximalIllFormedSubsequenceBecomesOneReplacement) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The last row needs the s suffix: without it the string would end at the NUL and the row would
  // test "a" alone. In the row before it, F0 9F 8E is one subsequence, ended by the next F0, which
  // begins a good character.
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {"\u00E9\u65E5\U0001F3B5", "\u00E9\u65E5\U0001F3B5"},
      {"a\xFF!", "a" + fffd(1) + "!"},
      {"\xC0\xAF", fffd(2)},          // overlong: neither byte starts a character
      {"\xE0\x80\x80", fffd(3)},      // overlong three-byte form
      {"\xED\xA0\x80", fffd(3)},      // a surrogate
      {"\xF4\x90\x80\x80", fffd(4)},  // above U+10FFFF
      {"\xE6\x97", fffd(1)},          // cut off at the end: one replacement
      {"\xE6\x97!", fffd(1) + "!"},   // cut off before an ASCII byte
      {"\xF0\x9F\x8E\U0001F3B5", fffd(1) + "\U0001F3B5"},
      {"a\0b"s, "a\0b"s},
  };
  for (const auto& c : cases) EXPECT_EQ(zorl::replace_invalid_utf8(c.bytes), c.text) << c.bytes;
}

TEST(Utf8Decoder, StartsCleanAfterAResetOrARefusal) {
  zorl::Utf8Decoder decoder;
  // E0 narrows what may follow it; neither a reset nor a refusal keeps that.
  EXPECT_EQ(decoder.take(0xE0), zorl::Utf8Decoder::Step::more);
  // After E0 the next byte must be A0 to BF. Had that limit outlived the reset, the 80 after C2
  // below would be refused.
  decoder.reset();
  EXPECT_FALSE(decoder.inside());
  EXPECT_EQ(decoder.take(0xC2), zorl::Utf8Decoder::Step::more);
  EXPECT_EQ(decoder.take(0x80), zorl::Utf8Decoder::Step::code_point);
  EXPECT_EQ(decoder.take(0xE0), zorl::Utf8Decoder::Step::more);
  // 80 lies under the A0 that E0 demands. The same C2 80 pair then has to decode again, this time
  // without a reset in between.
  EXPECT_EQ(decoder.take(0x80), zorl::Utf8Decoder::Step::invalid);
  EXPECT_EQ(decoder.take(0xC2), zorl::Utf8Decoder::Step::more);
  EXPECT_EQ(decoder.take(0x80), zorl::Utf8Decoder::Step::code_point);
  EXPECT_EQ(decoder.code_point(), U'\u0080');
}

TEST(Utf8Encoder, EveryScalarValueReadsBackAsItself) {
  std::string bytes;
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    // Jumps over the surrogates D800 to DFFF, which are no scalar values and would not read back
    // as themselves.
    if (code_point == 0xD800) code_point = 0xE000;
    // append_utf8 adds to what is there, so the previous character has to go first.
    bytes.clear();
    zorl::append_utf8(bytes, code_point);
    // The length changes at 80, 800 and 10000: 7F takes one byte, 80 and 7FF two, 800 three, 10000
    // four.
    const std::size_t expected = code_point < 0x80      ? 1
                                 : code_point < 0x800   ? 2
                                 : code_point < 0x10000 ? 3
                                                        : 4;
    ASSERT_EQ(zorl::utf8_sequence_length(bytes), expected)
        << std::hex << static_cast<unsigned>(code_point);
    // The check above looks at the front sequence; this one rules out extra bytes behind it. It
    // also guarantees at least one byte, which back() below relies on.
    ASSERT_EQ(bytes.size(), expected) << std::hex << static_cast<unsigned>(code_point);
    zorl::Utf8Decoder decoder;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
      ASSERT_EQ(decoder.take(static_cast<unsigned char>(bytes[i])), zorl::Utf8Decoder::Step::more);
    ASSERT_EQ(decoder.take(static_cast<unsigned char>(bytes.back())),
              zorl::Utf8Decoder::Step::code_point);
    ASSERT_EQ(decoder.code_point(), code_point);
  }
}

TEST(Utf8Encoder, WritesTheReplacementForWhatIsNoScalarValue) {
  // Both ends of the surrogate range and the first value past the last code point.
  for (char32_t code_point : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    // The leading x shows that the replacement is appended and the text before it kept.
    std::string bytes = "x";
    zorl::append_utf8(bytes, code_point);
    EXPECT_EQ(bytes, "x\xEF\xBF\xBD") << std::hex << static_cast<unsigned>(code_point);
  }
}

}  // namespace
