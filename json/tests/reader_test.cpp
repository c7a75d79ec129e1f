/*
 * Checks the JSON reader through its two entry points: parse, which gives a Value, and parse_node,
 * which gives a tree that also keeps text order, repeated names and positions. Most tests walk a
 * table or a generated list of texts and compare the kind, the value or the exact fault. Floating
 * numbers are compared as bits with what the standard library reads. Several tests write the
 * result back with to_string, since one string then shows order, repeats and nesting together, so
 * a change in the writer can fail them too. The random generators have fixed seeds, which makes a
 * failing text come back on the next run.
 */
#include <json/reader.hpp>
#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A depth of 2 gives [[]], so depth is the number of arrays open at the innermost point.
std::string nested_arrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The column counts the bytes read on the line up to and including the one that caused the fault:
// in [1,] the bracket is byte 4. At the end of input there is no such byte, so the empty text
// gives column 0 and "1." gives 2 where "1.x" gives 3. Both readers have to produce the same text,
// which is compared whole.
TEST(Parse, FaultsUseTheFamilysWordingAndPosition) {
  struct Case {
    std::string text;
    const char* fault;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {nested_arrays(129), "recursion limit exceeded at line 1 column 129"},
  };
  for (const Case& c : cases) {
    auto value = json::parse(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().text, c.fault) << c.text;
    auto node = json::parse_node(c.text);
    ASSERT_FALSE(node) << c.text;
    EXPECT_EQ(node.error().text, c.fault) << c.text;
  }
}

// A number with a fraction or an exponent is floating, even 40.0. Without either, it is unsigned
// up to 2^64 - 1, signed when negative down to -2^63, and floating beyond those ends. So
// 9999999999999999999 is unsigned, while the same digits with a minus do not fit a signed integer
// and become floating. Underflow is no fault: 1e-400 reads as 0.
TEST(Parse, NumbersKeepTheirKind) {
  using K = json::Value::Kind;
  struct Case {
    const char* text;
    K kind;
    double as_number;
  };
  const Case cases[] = {
      {"0", K::unsigned_integer, 0},
      {"40", K::unsigned_integer, 40},
      {"18446744073709551615", K::unsigned_integer, 18446744073709551615.0},
      {"18446744073709551616", K::floating, 18446744073709551616.0},
      {"-1", K::signed_integer, -1},
      {"-9223372036854775808", K::signed_integer, -9223372036854775808.0},
      {"-9223372036854775809", K::floating, -9223372036854775809.0},
      {"9999999999999999999", K::unsigned_integer, 9999999999999999999.0},
      {"-9999999999999999999", K::floating, -9999999999999999999.0},
      {"40.0", K::floating, 40},
      {"1e3", K::floating, 1000},
      {"1E+2", K::floating, 100},
      {"2.5e-1", K::floating, 0.25},
      {"1e-400", K::floating, 0},
      {"0.1", K::floating, 0.1},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(v->as_number(), c.as_number) << c.text;
  }
  // The table compares as double, where 2^64 - 1 rounds to 2^64, so a reader that was off by one
  // there would go unnoticed. This compares the integer itself.
  auto exact = json::parse("18446744073709551615");
  EXPECT_EQ(exact->as_unsigned(), UINT64_MAX);
  // An integer zero has no sign to keep, so -0 must be floating. Since -0.0 == 0.0 holds in plain
  // arithmetic, the sign bit is looked at directly, and the last check asks that Value tell the
  // two apart.
  auto minus_zero = json::parse("-0");
  ASSERT_EQ(minus_zero->kind(), K::floating);
  EXPECT_TRUE(std::signbit(minus_zero->as_float()));
  EXPECT_NE(*minus_zero, *json::parse("0"));
}

// Short decimals take a shortcut past the standard library's reader; both
// must give the same double, bit for bit.
TEST(Parse, FloatsReadAsTheStandardLibraryReadsThem) {
  std::mt19937_64 random(20261217);
  std::vector<std::string> texts = {"0.0",
                                    "-0.0",
                                    "1.5e22",
                                    "1.5e23",
                                    "9007199254740993.0",
                                    "9007199254740992e-22",
                                    "0.3e-22",
                                    "123456789012345678.9",
                                    "1e-22",
                                    "1e22",
                                    "4.35e-21",
                                    "-7.0e+1"};
  char buffer[64];
  for (int i = 0; i < 20'000; ++i) {
    // Any double, shortest and with 17 digits.
    const double any = std::bit_cast<double>(random());
    // Random bits can form a NaN or an infinity, which JSON cannot write. Such a round is skipped
    // whole, the plain decimals below included.
    if (!std::isfinite(any)) continue;
    texts.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, any).ptr);
    texts.emplace_back(
        buffer,
        std::to_chars(buffer, buffer + sizeof buffer, any, std::chars_format::general, 17).ptr);
    // Plain decimals as the daemon writes them, shortest and with a fixed
    // 17 or 19 digits: no exponent, the usual line's numbers.
    const double plain = static_cast<double>(random() % 2'000'000) / 1000.0 - 1000.0 +
                         std::ldexp(static_cast<double>(random() % 1024), -40);
    texts.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, plain).ptr);
    // Dividing by 1000 brings the value to about -1 to 1, so nearly all the digits stand after the
    // point, often behind leading zeros.
    for (int precision : {17, 19}) {
      texts.emplace_back(buffer, std::to_chars(buffer, buffer + sizeof buffer, plain / 1000,
                                               std::chars_format::fixed, precision)
                                     .ptr);
    }
    // Few digits and a small exponent: the shortcut's own ground.
    const auto digits = random() % 100'000'000;
    const int exponent = static_cast<int>(random() % 60) - 30;
    texts.push_back(std::to_string(digits) + "." + std::to_string(random() % 1000) + "e" +
                    std::to_string(exponent));
  }
  for (const std::string& text : texts) {
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    auto read = json::parse(text);
    ASSERT_TRUE(read) << text << ": " << read.error().text;
    // Uses as_number because the shortest text of a whole double, such as 5, has neither point nor
    // exponent and reads as an integer kind. Comparing bits rather than values also tells -0.0
    // from 0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read->as_number()),
              std::bit_cast<std::uint64_t>(expected))
        << text;
  }
}

// The edges of the reader's own rounding: 19 digits (its limit) against 20,
// powers of ten at the ends of its ranges (22 for exact doubles, 27 places
// for the exact division), ties between two doubles, and the ends of the
// double range where the general reader takes over. Each is compared bit for
// bit with strtod, with and without a minus, alone and inside an array.
TEST(Parse, FloatsAtTheEdgesOfTheFastRoundingReadAsStrtod) {
  // Some entries come in pairs that must round apart. 2.4703282292062328e-324 lies just above half
  // the smallest double and rounds up to it, while the same number ending in 7 rounds to zero.
  // 1.7976931348623158e308 still rounds down to the largest double, but ending in 9 it overflows.
  // 9007199254740993.0 is 2^53 + 1, a tie that goes to the even neighbour, 9007199254740992.
  std::vector<std::string> texts = {"9007199254740992.0",
                                    "9007199254740993.0",
                                    "9007199254740993e-1",
                                    "9223372036854775807.0",
                                    "9223372036854775808.0",
                                    "9999999999999999999.0",
                                    "99999999999999999990.0",
                                    "1844674407370955161.5",
                                    "18446744073709551615.0",
                                    "1.844674407370955161",
                                    "1.8446744073709551615",
                                    "0.1234567890123456789",
                                    "0.12345678901234567891",
                                    "9.9999999999999999999",
                                    "99999999999999999999e-19",
                                    "0.000000000000000000001",
                                    "0.0000000000000000000001",
                                    "1e22",
                                    "1e23",
                                    "9007199254740993e22",
                                    "9007199254740992e22",
                                    "1e-22",
                                    "1e-23",
                                    "12345678901234567e-27",
                                    "12345678901234567e-28",
                                    "1234567890123456789e-27",
                                    "1234567890123456789e-28",
                                    "0.000000000000000000000000001",
                                    "0.0000000000000000000000000001",
                                    "1e9999",
                                    "1e-9999",
                                    "1e0308",
                                    "1.7976931348623157e308",
                                    "1.7976931348623158e308",
                                    "1.7976931348623159e308",
                                    "2.2250738585072014e-308",
                                    "2.2250738585072011e-308",
                                    "4.9406564584124654e-324",
                                    "2.4703282292062328e-324",
                                    "2.4703282292062327e-324",
                                    "5e-324",
                                    "1e-400",
                                    "0e-9999",
                                    "0.0e9999",
                                    "0.10000000000000000555",
                                    "0.1000000000000000055511151231257827",
                                    "0.9081999860000001",
                                    "8123.456789",
                                    "0.7853981"};
  // Exact ties: an odd 54-bit significand times 5^places, over 10^places, so
  // that the decimal lies halfway between two doubles; and its neighbours.
  std::mt19937_64 random(17);
  for (int places = 1; places <= 4; ++places) {
    std::uint64_t five = 1;
    for (int i = 0; i < places; ++i) five *= 5;
    for (int i = 0; i < 200; ++i) {
      // The shift leaves 53 random bits; setting bit 53 makes the number 54 bits wide and the last
      // 1 makes it odd. A double holds 53 significant bits, so such a number lies exactly halfway
      // between two of them.
      const std::uint64_t odd = (random() >> 11) | (std::uint64_t{1} << 53) | 1;
      // Keeps the product within 64 bits. Five places would already pass it: 2^54 * 3125 is about
      // 5.6e19, and 2^64 about 1.8e19.
      if (odd > UINT64_MAX / five) continue;
      for (std::int64_t step : {-1, 0, 1}) {
        // Dividing odd * 5^places by 10^places leaves odd / 2^places, still a tie. With one place,
        // 9007199254740993 * 5 is 45035996273704965, and 4503599627370496.5 lies midway between
        // two whole doubles. A step of -1 becomes 2^64 - 1 in the cast, and the wrapping addition
        // then takes one away.
        const std::string digits = std::to_string(odd * five + static_cast<std::uint64_t>(step));
        // The same number is written twice, with a point and with a negative exponent, because the
        // reader meets the digits differently in each. The product has at least 17 digits, so
        // there is always something before the point.
        texts.push_back(digits.substr(0, digits.size() - static_cast<std::size_t>(places)) + "." +
                        digits.substr(digits.size() - static_cast<std::size_t>(places)));
        texts.push_back(digits + "e-" + std::to_string(places));
      }
    }
    // Scaled up: an odd number whose product with 5^places has 54 bits, times
    // a power of two that takes it past 2^53; times 10^places it lies halfway
    // between two doubles again.
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t part = ((random() >> 11) | (std::uint64_t{1} << 53)) / five | 1;
      // The division rounds down and the | 1 may add one, so the product can fall just short of 54
      // bits or just over. It would then not be a tie, and is dropped.
      if (std::bit_width(part * five) != 54) continue;
      // Shifts part up to 55 bits. Both part and 5^places are odd, so digits * 10^places is an odd
      // 54-bit number times a power of two, which is a tie at any scale. The steps of one either
      // way land just beside it.
      const std::uint64_t digits = part << (55 - std::bit_width(part));
      for (std::int64_t step : {-1, 0, 1}) {
        texts.push_back(std::to_string(digits + static_cast<std::uint64_t>(step)) + "e" +
                        std::to_string(places));
      }
    }
  }
  for (const std::string& unsigned_text : texts) {
    for (const std::string& text : {unsigned_text, "-" + unsigned_text}) {
      const double expected = std::strtod(text.c_str(), nullptr);
      // Within the array the number is followed by a comma the first time and by a bracket the
      // second, instead of by the end of the text.
      for (const std::string& wrapped : {text, "[" + text + "," + text + "]"}) {
        auto read = json::parse(wrapped);
        // strtod answers infinity when a number is too large, where the reader must refuse the
        // text.
        if (std::isinf(expected)) {
          ASSERT_FALSE(read) << wrapped;
          // A search from the back that may start no later than 0 matches only at the front. The
          // column is left out because it depends on the text and its wrapping.
          EXPECT_EQ(read.error().text.rfind("number out of range at line 1 column ", 0), 0u)
              << wrapped;
          continue;
        }
        ASSERT_TRUE(read) << wrapped << ": " << read.error().text;
        const json::Value& number = read->is_array() ? read->as_array().back() : *read;
        // Each text in the list has a point or an exponent, so none may come out as an integer,
        // not even 9007199254740992.0.
        ASSERT_EQ(number.kind(), json::Value::Kind::floating) << wrapped;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(number.as_float()),
                  std::bit_cast<std::uint64_t>(expected))
            << wrapped;
      }
    }
  }
}

TEST(Parse, StringsDecodeEscapesAndKeepUtf8) {
  struct Case {
    const char* text;
    std::string value;
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u4e2d")", "A\xc3\xa9\xe4\xb8\xad"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"\"走 ✓\"", "走 ✓"},
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().text;
    EXPECT_EQ(v->as_string(), c.value) << c.text;
  }
}

// Plain ASCII is passed over several bytes at a time: a byte that ends the
// run (quote, backslash, control character, the lead of a longer sequence)
// must be found wherever it stands in a long string, and the byte just below
// or above such a class must not be taken for one.
TEST(Parse, StringsFindTheByteThatEndsAPlainRunAtAnyOffset) {
  // Twenty offsets put the byte at every place within a step of 8 or 16 bytes, and the 11 bytes
  // after it keep it away from the end of the text.
  for (std::size_t at = 0; at < 20; ++at) {
    const std::string before(at, 'a');
    const std::string after(11, 'b');
    auto text = [&](const std::string& middle) { return "\"" + before + middle + after + "\""; };
    // Gives "read" on success, so a text that is wrongly accepted shows up as a plain mismatch
    // with the expected fault.
    auto fault = [&](const std::string& middle) {
      auto read = json::parse(text(middle));
      return read ? std::string("read") : read.error().text;
    };
    // These are neighbours of the bytes that end a run: space follows 0x1f, ! and # surround the
    // quote, and [ and ] surround the backslash. A comparison off by one would stop at one of
    // them.
    for (const char* plain : {" ", "\x7f", "!", "#", "[", "]", "\xc3\xa9", "\xe8\xb5\xb0"}) {
      auto read = json::parse(text(plain));
      ASSERT_TRUE(read) << at << " " << plain;
      EXPECT_EQ(read->as_string(), before + plain + after) << at;
    }
    auto escaped = json::parse(text("\\n"));
    ASSERT_TRUE(escaped) << at;
    EXPECT_EQ(escaped->as_string(), before + "\n" + after);
    const std::string column = " at line 1 column ";
    for (const char* control : {"\x01", "\x1f", "\t"}) {
      // The opening quote is column 1 and the filler takes the next at columns, so the control
      // byte itself is column at + 2.
      EXPECT_EQ(fault(control), "control character (\\u0000-\\u001F) found while parsing a string" +
                                    column + std::to_string(at + 2))
          << at;
    }
    // Broken UTF-8 is reported at the closing quote and not at the bad byte, so the column is the
    // length of the whole text.
    EXPECT_EQ(fault("\xff"),
              "invalid unicode code point" + column + std::to_string(text("\xff").size()));
    // The quote in the middle closes the string at column at + 2, which makes the first b after it
    // the trailing character.
    EXPECT_EQ(fault("\""), "trailing characters" + column + std::to_string(at + 3));
  }
}

// Names and strings of every length around the string's own buffer, as
// they stand in the text and decoded, each byte in its place.
TEST(Parse, NamesAndStringsOfEveryLengthKeepEveryByte) {
  std::vector<std::pair<std::string, std::string>> members;
  std::string text = "{";
  for (std::size_t length = 0; length <= 40; ++length) {
    for (bool escaped : {false, true}) {
      std::string decoded;
      for (std::size_t i = 0; i < length; ++i) decoded.push_back(static_cast<char>('A' + i % 26));
      std::string written = decoded;
      // The escape goes last, so everything before it is copied as it stands. The written form is
      // one byte longer than the decoded one: length 3 is written AB\n, four bytes, and decodes to
      // three. Length 0 has no byte to replace.
      if (escaped && length > 0) {
        decoded.back() = '\n';
        written.replace(written.size() - 1, 1, "\\n");
      }
      // Makes each name unique, as the letters alone would repeat between the plain and the
      // escaped round. Adding 100 keeps the prefix at four bytes, so the names run from 4 to 44
      // bytes.
      const std::string prefix = (escaped ? "e" : "p") + std::to_string(100 + length);
      text += "\"" + prefix + written + "\":\"" + written + "\",";
      members.emplace_back(prefix + decoded, decoded);
    }
  }
  // Overwrites the comma left by the last member, which would otherwise be a trailing comma and a
  // fault.
  text.back() = '}';
  auto read = json::parse(text);
  ASSERT_TRUE(read) << read.error().text;
  // A smaller count would mean that two names were taken for the same one and a member was
  // dropped.
  ASSERT_EQ(read->as_object().size(), members.size());
  for (const auto& [name, value] : members) {
    const json::Value* member = read->as_object().find(name);
    ASSERT_NE(member, nullptr) << name;
    EXPECT_EQ(member->as_string(), value) << name;
  }
}

TEST(Parse, ObjectsSortMembersAndKeepTheLastOfARepeatedName) {
  auto v = json::parse(R"({"b": 1, "a": {"y": [], "x": null}, "b": 2, "": true})");
  ASSERT_TRUE(v) << v.error().text;
  // The empty name sorts first, and the nested object is sorted as well. The second b replaces the
  // first.
  EXPECT_EQ(json::to_string(*v), R"({"":true,"a":{"x":null,"y":[]},"b":2})");
  // Containers with items before the first name out of order, dropped
  // members among them.
  auto held = json::parse(R"({"p":[1,[2]],"b":{"k":[3],"j":{"i":[4]}},"a":[5],"b":[6,7]})");
  ASSERT_TRUE(held) << held.error().text;
  EXPECT_EQ(json::to_string(*held), R"({"a":[5],"b":[6,7],"p":[1,[2]]})");
  // Few members are sorted apart from many; both keep the last of a name.
  for (int members : {5, 40}) {
    std::string text = "{";
    std::string sorted = "{";
    // Names go into the text from highest to lowest, while each is inserted at the front of the
    // expected string, which so ends up ascending. With three members the text is m102, m101, m100
    // and again m101 with -1, which is why i == 1 expects -1. Three-digit numbers make byte order
    // the same as number order.
    for (int i = members - 1; i >= 0; --i) {
      text += "\"m" + std::to_string(100 + i) + "\":" + std::to_string(i) + ",";
      sorted.insert(1, "\"m" + std::to_string(100 + i) + "\":" + std::to_string(i == 1 ? -1 : i) +
                           (i == members - 1 ? "" : ","));
    }
    text += "\"m101\":-1}";
    sorted += "}";
    auto many = json::parse(text);
    ASSERT_TRUE(many) << many.error().text;
    EXPECT_EQ(json::to_string(*many), sorted) << members;
  }
  // Names with escapes are decoded apart from the text; they sort and repeat
  // by their decoded bytes among the names taken as they stand.
  auto escaped = json::parse(
      R"({"b":1,"\u0061":{"\u00e9":[],"z\t":0,"e":null},"a\n":3,"\u0062":4,"\u00e9":5})");
  ASSERT_TRUE(escaped) << escaped.error().text;
  EXPECT_EQ(json::to_string(*escaped),
            "{\"a\":{\"e\":null,\"z\\t\":0,\"\u00e9\":[]},\"a\\n\":3,\"b\":4,\"\u00e9\":5}");
}

TEST(Parse, FewMembersComeOutInOrderHoweverGiven) {
  // Names read in order are built as given; any doubt (a decoded name, an
  // empty one first, a repeat) puts them in order first.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a":1,"b":2})", R"({"a":1,"b":2})"},
      {R"({"":1,"a":2})", R"({"":1,"a":2})"},
      {R"({"a":1,"a":[2]})", R"({"a":[2]})"},
      {R"({"a":{"x":[1]},"a":2,"b":[3]})", R"({"a":2,"b":[3]})"},
      {R"({"\u0061":1,"b":2})", R"({"a":1,"b":2})"},
      {R"({"b":1,"\u0061":2,"c":{"e":[],"d":0}})", R"({"a":2,"b":1,"c":{"d":0,"e":[]}})"},
  };
  for (const auto& [text, sorted] : cases) {
    auto v = json::parse(text);
    ASSERT_TRUE(v) << text << ": " << v.error().text;
    EXPECT_EQ(json::to_string(*v), sorted) << text;
  }
}

TEST(Parse, DepthLimitIs128Levels) {
  EXPECT_TRUE(json::parse(nested_arrays(128)));
  EXPECT_TRUE(json::parse_node(nested_arrays(128)));
  std::string objects;
  // Each opening is 5 bytes long, so 128 of them take 640, and the brace that goes one level too
  // deep is byte 641. Objects count towards the same limit as arrays.
  for (int i = 0; i < 129; ++i) objects += "{\"a\":";
  objects += "1" + std::string(129, '}');
  EXPECT_EQ(json::parse(objects).error().text, "recursion limit exceeded at line 1 column 641");
  // Far deeper input must fail the same way, not exhaust the stack.
  EXPECT_FALSE(json::parse(std::string(1'000'000, '[')));
}

TEST(ParseNode, KeepsTextOrderRepeatsAndPositions) {
  auto node = json::parse_node("{\"b\": [1, 2], \"a\": \"x\",\n \"b\" : -0}");
  ASSERT_TRUE(node) << node.error().text;
  ASSERT_EQ(node->kind, records::Kind::object);
  // A Value would keep just the later b; the node keeps both, in the order of the text.
  ASSERT_EQ(node->members.size(), 3u);
  EXPECT_EQ(node->members[0].key, "b");
  EXPECT_EQ(node->members[1].key, "a");
  EXPECT_EQ(node->members[2].key, "b");
  // Lines count from 1, but columns here are the bytes that stand before the place, so the first
  // byte of a line is at column 0 and an end lies just past the last byte. The array [1, 2] starts
  // at 6 and, being 6 bytes long, ends at 12.
  EXPECT_EQ(node->start, (records::Position{1, 0}));
  EXPECT_EQ(node->end, (records::Position{2, 10}));
  EXPECT_EQ(node->members[0].key_end, (records::Position{1, 4}));
  EXPECT_EQ(node->members[0].value.start, (records::Position{1, 6}));
  EXPECT_EQ(node->members[0].value.end, (records::Position{1, 12}));
  // key_end is the place of the colon, not of the closing quote: the space between them moves it
  // from 4 to 5. In the first member the colon follows the quote directly, so the two places
  // coincide.
  EXPECT_EQ(node->members[2].key_end, (records::Position{2, 5}));
  EXPECT_EQ(node->members[2].value.kind, records::Kind::floating);
  EXPECT_EQ(node->members[2].value.end, (records::Position{2, 9}));
}

TEST(ParseNode, ConvertsToTheSameValue) {
  const char* text = R"({"z": [1, -2, 2.5, "s", null, false], "a": {"k": {}}})";
  auto node = json::parse_node(text);
  ASSERT_TRUE(node);
  // The node holds z before a, as written, so the conversion has to put members in the Value's
  // order for the two to be equal.
  EXPECT_EQ(json::to_value(*node), *json::parse(text));
  EXPECT_EQ(json::to_value(json::to_node(*json::parse(text))), *json::parse(text));
}

// One node read into again and again, each value of another shape than the
// last: every reading gives what a fresh node would, nothing left over from
// the one before; the same shape again keeps the node's room.
TEST(ParseNode, ANodeReadIntoAgainHoldsOnlyTheNewValue) {
  const char* texts[] = {
      R"({"vx": 0.25, "vy": -0.05, "vyaw": 0.3})",
      R"({"api_version": 40})",
      R"([1, [2, 3], {"k": "v"}])",
      R"("text")",
      R"({"a": {"b": [true, null]}, "c": -7})",
      R"(null)",
      R"({"a": {"b": [false]}, "c": 18446744073709551615})",
      R"(12.5)",
  };
  records::Node reused;
  for (const char* text : texts) {
    const auto value = json::parse(text);
    ASSERT_TRUE(value) << text;
    json::to_node(*value, reused);
    EXPECT_EQ(json::to_value(reused), *value) << text;
    EXPECT_EQ(json::to_value(reused), json::to_value(json::to_node(*value))) << text;
  }
  const auto again = json::parse(texts[0]);
  // The last text read into the node was a bare number, so this call first brings back the
  // three-member shape. The pointer is taken after it, and the next call must leave the members at
  // the same address, that is, without allocating anew.
  json::to_node(*again, reused);
  const auto* members = reused.members.data();
  json::to_node(*again, reused);
  EXPECT_EQ(reused.members.data(), members);
}

// The numbers include hard ones to write: 0.30000000000000004 needs 17 digits, 5e-324 is the
// smallest double, and -0.0 must keep its sign.
TEST(Parse, WriteParseWriteIsStable) {
  const char* texts[] = {
      R"({"b":[1,2.5,-3,1e-7,1e300,"\u0001\"\\"],"a":{"c":null,"d":true}})",
      R"([0.1,0.2,0.30000000000000004,123456789.125,-0.0,5e-324])",
      R"("走\n")",
  };
  for (const char* text : texts) {
    auto first = json::parse(text);
    ASSERT_TRUE(first) << text;
    std::string once = json::to_string(*first);
    auto second = json::parse(once);
    ASSERT_TRUE(second) << once;
    EXPECT_EQ(*first, *second) << text;
    // Compared with the first writing and not with the source text, whose members stand in another
    // order and whose numbers may be spelled differently.
    EXPECT_EQ(json::to_string(*second), once);
  }
}

}  // namespace
