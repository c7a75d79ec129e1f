/*
 * Builds the parsers that turn argument words into typed values. Each one wraps a function that
 * returns either a std::any or an error text. Integers go through read_integer at 64 bits and are
 * then narrowed or cast, floats are matched against a grammar before the C library converts them,
 * and versions and shells are handed to their own libraries' readers. The type stored in the
 * std::any is part of the contract, since std::any_cast needs exactly that type.
 */
#include "gaitctl/value_kinds.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <args/completions.hpp>
#include <rpc/version.hpp>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace gaitctl::cli {

namespace {

using Read = std::expected<std::any, std::string>;

constexpr std::string_view invalid_digit = "invalid digit found in string";

// Digits in order, each checked before it is added, so a number that
// overflows before a stray character is reported as too large.
template <class Integer>
std::expected<Integer, std::string> read_integer(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  bool negative = false;
  std::string_view digits = text;
  // Without this check a lone sign would leave no digits, skip the loop and read as 0.
  if ((text[0] == '+' || text[0] == '-') && text.size() == 1)
    return std::unexpected(std::string(invalid_digit));
  if (text[0] == '+') {
    digits.remove_prefix(1);
  } else if (text[0] == '-' && std::numeric_limits<Integer>::is_signed) {
    // For an unsigned type the minus stays in the digits, so "-1" fails in the loop as an invalid
    // digit.
    negative = true;
    digits.remove_prefix(1);
  }
  Integer value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(std::string(invalid_digit));
    Integer digit = static_cast<Integer>(c - '0');
    // Negative numbers are built downwards from 0, because the lowest value has no positive
    // counterpart: -9223372036854775808 is reached by subtracting its last 8, while adding it
    // would overflow.
    bool overflow = negative ? __builtin_mul_overflow(value, 10, &value) ||
                                   __builtin_sub_overflow(value, digit, &value)
                             : __builtin_mul_overflow(value, 10, &value) ||
                                   __builtin_add_overflow(value, digit, &value);
    if (overflow)
      return std::unexpected(std::string(negative ? "number too small to fit in target type"
                                                  : "number too large to fit in target type"));
  }
  return value;
}

// Reads at 64 bits first so that a number just outside Narrow gets a message with the range: 300
// for std::uint8_t gives "300 is not in 0..=255". Beyond 64 bits the overflow text of read_integer
// comes out instead. Narrow's limits must fit in std::int64_t.
template <class Narrow>
args::ValueParser ranged_value() {
  return {[](std::string_view text) -> Read {
            auto wide = read_integer<std::int64_t>(text);
            if (!wide) return std::unexpected(wide.error());
            constexpr auto lowest = static_cast<std::int64_t>(std::numeric_limits<Narrow>::min());
            constexpr auto highest = static_cast<std::int64_t>(std::numeric_limits<Narrow>::max());
            if (*wide < lowest || *wide > highest)
              return std::unexpected(fmt::format("{} is not in {}..={}", *wide, lowest, highest));
            return std::any(static_cast<Narrow>(*wide));
          },
          {},
          false};
}

// No range check follows the 64-bit read, so a type narrower than std::uint64_t would lose high
// bits in the cast.
template <class Unsigned>
args::ValueParser unsigned_value() {
  return {[](std::string_view text) -> Read {
            auto value = read_integer<std::uint64_t>(text);
            if (!value) return std::unexpected(value.error());
            return std::any(static_cast<Unsigned>(*value));
          },
          {},
          false};
}

// Only text is lowered, so word must already be in lower case.
bool equal_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return true;
}

// [+-] (inf | infinity | nan | digits [. digits] [e [+-] digits]), with at
// least one digit before or after the point.
bool float_literal(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (equal_ignoring_case(text, "inf") || equal_ignoring_case(text, "infinity") ||
      equal_ignoring_case(text, "nan"))
    return true;
  std::size_t at = 0;
  auto digits = [&] {
    std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  std::size_t whole = digits();
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    fraction = digits();
  }
  // "5." and ".5" pass with one digit in all; "." and "e5" have none.
  if (whole + fraction == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return false;
  }
  // Leftover characters refuse the word: "1.2.3" stops at index 3 of 5.
  return at == text.size();
}

// The C library's conversion is correctly rounded; the C locale keeps the
// point a point whatever the operator's locale says.
double to_double(const std::string& text) {
  // Created once, on the first call, and kept for the life of the process.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

args::ValueParser u8_value() {
  return ranged_value<std::uint8_t>();
}
args::ValueParser i32_value() {
  return ranged_value<std::int32_t>();
}
args::ValueParser u32_value() {
  return ranged_value<std::uint32_t>();
}
args::ValueParser u64_value() {
  return unsigned_value<std::uint64_t>();
}
args::ValueParser count_value() {
  return unsigned_value<std::size_t>();
}

args::ValueParser float_value() {
  return {[](std::string_view text) -> Read {
            if (text.empty())
              return std::unexpected(std::string("cannot parse float from empty string"));
            // Must come before to_double, which ignores where strtod_l stopped and would accept
            // hexadecimal or leading blanks.
            if (!float_literal(text)) return std::unexpected(std::string("invalid float literal"));
            return std::any(to_double(std::string(text)));
          },
          {},
          false};
}

args::ValueParser version_value() {
  return {[](std::string_view text) -> Read {
            if (text.empty())
              return std::unexpected(std::string("empty string, expected a semver version"));
            auto version = rpc::Version::parse(text);
            if (!version) return std::unexpected(version.error());
            return std::any(std::move(*version));
          },
          {},
          false};
}

args::ValueParser shell_value() {
  args::ValueParser parser{[](std::string_view text) -> Read {
                             auto shell = args::shell_from_name(text);
                             if (!shell) return std::unexpected(std::string());
                             return std::any(*shell);
                           },
                           {},
                           false};
  parser.possible_values.assign(args::shell_names.begin(), args::shell_names.end());
  return parser;
}

}  // namespace gaitctl::cli
