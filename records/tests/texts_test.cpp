/*
 * Pins the exact wording that the records reader puts in its messages: numbers as text, the
 * description of a value found, lists of expected names, and refusals with or without a position.
 * Fixed tables hold the expected strings, and a seeded random run checks the number layout far
 * beyond the table. The tests share no state, so their order does not matter.
 */
#include <records/reader.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace {

TEST(FloatText, ShortestRoundTripWithPointOrExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows around the switch of notation matter most: 0.00001 and 1e15 stay plain, while 1e-7
  // and 1e16 take an exponent.
  const Case cases[] = {
      {50.0, "50.0"},
      {0.1, "0.1"},
      {1e-7, "1e-7"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345678901234568e20, "1.2345678901234568e20"},
      {123.456, "123.456"},
      {1.0 / 3.0, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(records::float_text(c.value), c.text) << c.text;
}

TEST(FloatText, EveryDoubleReadsBackAndFollowsTheLayout) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 200000; ++i) {
    // Raw bit patterns reach every exponent; scaled ones crowd the plain range.
    double v = i % 2 == 0 ? std::bit_cast<double>(random())
                          : static_cast<double>(random() % 2000000) / 1000.0 - 1000.0;
    if (!std::isfinite(v)) continue;
    std::string text = records::float_text(v);
    double back = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    // from_chars stops at the first character it cannot use, so leftover text would otherwise go
    // unnoticed.
    ASSERT_EQ(end, text.data() + text.size()) << text;
    // Bits are compared because -0.0 == 0.0 would hide a lost sign.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
    double magnitude = std::fabs(v);
    // Zero lies below 1e-5 yet is written plainly, hence its own term.
    bool plain = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16);
    ASSERT_EQ(text.find('e') == std::string::npos, plain) << text;
    if (plain) {
      ASSERT_NE(text.find('.'), std::string::npos) << text;
    }
    // Exponents carry neither a plus sign nor leading zeros: 1e16, 1e-7.
    ASSERT_EQ(text.find("e+"), std::string::npos) << text;
    ASSERT_EQ(text.find("e0"), std::string::npos) << text;
    ASSERT_EQ(text.find("e-0"), std::string::npos) << text;
  }
}

TEST(Describe, NamesTheValueFound) {
  using records::Node;
  struct Case {
    Node node;
    const char* text;
  };
  const Case cases[] = {
      {Node::null_value(), "null"},
      {Node::of_bool(true), "boolean `true`"},
      {Node::of_bool(false), "boolean `false`"},
      {Node::of_unsigned(3), "integer `3`"},
      {Node::of_signed(-1), "integer `-1`"},
      {Node::of_float(2.5), "floating point `2.5`"},
      {Node::of_float(40.0), "floating point `40.0`"},
      {Node::of_string("x"), "string \"x\""},
      {Node::of_string("a\"b\\c\nd\x01"), "string \"a\\\"b\\\\c\\nd\\u{1}\""},
      {Node::of_string("走"), "string \"走\""},
      {Node::of_array({}), "sequence"},
      {Node::of_object({}), "map"},
  };
  for (const Case& c : cases) EXPECT_EQ(records::describe(c.node), c.text);
}

TEST(ListNames, OneTwoOrMany) {
  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"on", "toggle"};
  const std::string_view three[] = {"vx", "vy", "vyaw"};
  EXPECT_EQ(records::list_names(one), "`a`");
  EXPECT_EQ(records::list_names(two), "`on` or `toggle`");
  EXPECT_EQ(records::list_names(three), "one of `vx`, `vy`, `vyaw`");
}

TEST(Refusal, TextAddsPositionOnlyWhenKnown) {
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((records::Refusal{"missing field `on`", {}}).text(), "missing field `on`");
  EXPECT_EQ((records::Refusal{"missing field `on`", {1, 25}}).text(),
            "missing field `on` at line 1 column 25");
}

}  // namespace
