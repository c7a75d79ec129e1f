#include "gaitd/api/server_line_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gaitd {
namespace {

constexpr std::size_t kLimit = 16;

// What the framer made of a stream: each line as "T:<text>", "B" (blank),
// "L" (too long), "U" (invalid UTF-8, and nothing after it).
std::vector<std::string> frame(std::string_view stream, std::size_t piece) {
  LineFramer framer(kLimit);
  std::vector<std::string> out;
  const auto record = [&](LineFramer::Outcome outcome) {
    if (outcome == LineFramer::Outcome::invalid_utf8) {
      out.push_back("U");
      return false;
    }
    if (outcome == LineFramer::Outcome::line) {
      const auto& line = framer.line();
      out.push_back(line.blank ? "B" : line.too_long ? "L" : "T:" + std::string(line.text));
    }
    return true;
  };
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    std::string_view input = stream.substr(at, piece);
    while (!input.empty()) {
      if (!record(framer.feed(input))) return out;
    }
  }
  record(framer.finish());
  return out;
}

struct FramingCase {
  const char* name;
  std::string stream;
  std::vector<std::string> lines;

  friend void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }
};

class LineFramerCases : public ::testing::TestWithParam<FramingCase> {};

TEST_P(LineFramerCases, SameLinesWhateverTheReadSizes) {
  const auto& c = GetParam();
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, c.stream.size() + 1}) {
    EXPECT_EQ(frame(c.stream, piece), c.lines) << "pieces of " << piece;
  }
}

const std::string sixteen(kLimit, 'x');

INSTANTIATE_TEST_SUITE_P(
    Streams, LineFramerCases,
    ::testing::Values(
        FramingCase{"lf", "a\nb\n", {"T:a", "T:b"}},
        FramingCase{"crlf", "a\r\nb\r\n", {"T:a", "T:b"}},
        FramingCase{"lone_cr_kept", "a\rb\n", {"T:a\rb"}},
        FramingCase{"last_line_without_lf", "a\nb", {"T:a", "T:b"}},
        FramingCase{"cr_at_end_of_input_kept", "a\r", {"T:a\r"}},
        FramingCase{"empty_lines", "\n\r\n", {"B", "B"}},
        FramingCase{"white_space", " \t \n", {"B"}},
        FramingCase{"unicode_white_space", "\u3000\u00a0\u2028\u0085\n", {"B"}},
        FramingCase{"not_white_space", "\u200b\n", {"T:\u200b"}},
        FramingCase{"white_space_around_unicode", " \u3000 \t\u00a0 \n", {"B"}},
        FramingCase{"text_around_unicode", " \u00a0 x\u00e9y \n", {"T: \u00a0 x\u00e9y "}},
        FramingCase{"exactly_the_limit", sixteen + "\n", {"T:" + sixteen}},
        FramingCase{"the_limit_with_crlf", sixteen + "\r\n", {"T:" + sixteen}},
        FramingCase{"one_past_the_limit", sixteen + "x\n", {"L"}},
        FramingCase{"one_past_with_crlf", sixteen + "x\r\n", {"L"}},
        FramingCase{"long_then_short", std::string(100, 'y') + "\nok\n", {"L", "T:ok"}},
        FramingCase{"long_white_space_is_blank", std::string(100, ' ') + "\n", {"B"}},
        FramingCase{"long_unterminated", std::string(100, 'z'), {"L"}},
        FramingCase{"multibyte_text", "\u00e9\u4e2d\U0001F600\n", {"T:\u00e9\u4e2d\U0001F600"}},
        FramingCase{"invalid_byte", "ok\n\xff\nnever\n", {"T:ok", "U"}},
        FramingCase{"overlong_slash", "\xc0\xaf\n", {"U"}},
        FramingCase{"surrogate", "\xed\xa0\x80\n", {"U"}},
        FramingCase{"beyond_unicode", "\xf4\x90\x80\x80\n", {"U"}},
        FramingCase{"cut_by_line_feed", "\xe4\xb8\n", {"U"}},
        FramingCase{"cut_by_end_of_input", "\xe4\xb8", {"U"}},
        FramingCase{"invalid_in_discarded_tail", std::string(100, 'y') + "\xff\n", {"U"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineFramer, LongLineKeepsItsLengthButNotItsBytes) {
  LineFramer framer(kLimit);
  const std::string chunk(4096, 'q');
  for (int i = 0; i < 256; ++i) {
    std::string_view input = chunk;
    ASSERT_EQ(framer.feed(input), LineFramer::Outcome::need_more);
  }
  std::string_view end = "\n";
  ASSERT_EQ(framer.feed(end), LineFramer::Outcome::line);
  EXPECT_TRUE(framer.line().too_long);
  EXPECT_EQ(framer.line().length, 4096u * 256u);
  EXPECT_TRUE(framer.line().text.empty());
}

TEST(LineFramer, EndOfInputAfterLastLineFeedIsNoLine) {
  LineFramer framer(kLimit);
  std::string_view input = "a\n";
  ASSERT_EQ(framer.feed(input), LineFramer::Outcome::line);
  EXPECT_EQ(framer.finish(), LineFramer::Outcome::need_more);
}

}  // namespace
}  // namespace gaitd
