// Reading numbers at the cursor: the usual shape by the fast path, every
// other shape and every fault by the full reader.
#include <json/cursor.hpp>

#include "decimal.hpp"
#include "digits.hpp"
#include "usual_number.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace json {

using detail::is_digit;

namespace {

// Whether a decimal number too large or too small for a double is too large:
// its first significant digit stands at 10^k with k > 0.
bool overflows(std::string_view number) {
  std::size_t i = number.front() == '-' ? 1 : 0;
  std::int64_t int_digits = 0, leading_zeros = 0;
  bool seen_significant = false, in_fraction = false;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    char c = number[i];
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if (!seen_significant && c == '0') {
      if (in_fraction) ++leading_zeros;
      continue;
    }
    seen_significant = true;
    if (!in_fraction) ++int_digits;
  }
  std::int64_t exponent = 0;
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size() && exponent < 100000; ++i)
      exponent = exponent * 10 + (number[i] - '0');
    if (negative) exponent = -exponent;
  }
  std::int64_t magnitude =
      int_digits > 0 ? int_digits - 1 + exponent : exponent - leading_zeros - 1;
  return magnitude > 0;
}

}  // namespace

zorl::Result<Cursor::Number> Cursor::number() {
  if (Number quick; std::size_t end = detail::read_usual_number(text_, pos_, quick)) {
    pos_ = end;
    return quick;
  }
  return number_in_full();
}

zorl::Result<Cursor::Number> Cursor::number_in_full() {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return zorl::fail(fault("EOF while parsing a value"));
  const std::size_t digits_start = pos_;
  char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool fits = true;
  if (first == '0') {
    if (pos_ < n && is_digit(text_[pos_])) return zorl::fail(fault_at_next("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    const char* const digits = text_.data();
    std::size_t at = pos_;
    // Up to 19 digits always fit; only a longer run needs the check.
    for (int taken = 1; taken < 19 && at < n && is_digit(digits[at]); ++taken, ++at) {
      significand = significand * 10 + static_cast<std::uint64_t>(digits[at] - '0');
    }
    for (; at < n && is_digit(digits[at]); ++at) {
      const auto digit = static_cast<std::uint64_t>(digits[at] - '0');
      // UINT64_MAX is 1844674407370955161 * 10 + 5.
      constexpr std::uint64_t kLastTens = UINT64_MAX / 10;
      if (significand > kLastTens || (significand == kLastTens && digit > UINT64_MAX % 10)) {
        fits = false;
      }
      if (fits) significand = significand * 10 + digit;
    }
    pos_ = at;
  } else {
    return zorl::fail(fault("invalid number"));
  }
  // All the digits as one integer, and the power of ten that scales it,
  // while they fit in 19 digits.
  std::size_t digit_count = pos_ - digits_start;
  std::uint64_t all_digits = significand;
  int scale = 0;
  bool integral = true;
  if (pos_ < n && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    if (pos_ >= n || !is_digit(text_[pos_])) return zorl::fail(fault_at_next("invalid number"));
    // One pass: the digits are taken while the total stays within 19, and
    // only skipped past that.
    const std::size_t fraction_start = pos_;
    std::uint64_t taken = all_digits;
    pos_ = detail::skip_digits(
        text_, detail::take_digits(text_, pos_, digit_count < 19 ? 19 - digit_count : 0, taken));
    const std::size_t fraction = pos_ - fraction_start;
    digit_count += fraction;
    if (digit_count <= 19) {
      all_digits = taken;
      scale = -static_cast<int>(fraction);
    }
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    bool below_one = false;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) below_one = text_[pos_++] == '-';
    if (pos_ >= n) return zorl::fail(fault("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) {
      ++pos_;
      return zorl::fail(fault("invalid number"));
    }
    const std::size_t exponent_start = pos_;
    pos_ = detail::skip_digits(text_, pos_);
    int exponent = 0;
    for (std::size_t i = exponent_start; i < pos_ && exponent < 10'000; ++i) {
      exponent = exponent * 10 + (text_[i] - '0');
    }
    scale += below_one ? -exponent : exponent;
  }

  Number out;
  if (integral && fits) {
    if (!negative) {
      out.kind = NumberKind::unsigned_integer;
      out.u = significand;
      return out;
    }
    // "-0" and magnitudes beyond the signed range are floats.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.kind = NumberKind::signed_integer;
      out.i = static_cast<std::int64_t>(0 - significand);
      return out;
    }
  }
  out.kind = NumberKind::floating;
  if (fits && digit_count <= 19 && detail::scaled_decimal(all_digits, scale, out.f)) {
    if (negative) out.f = -out.f;
    return out;
  }
  std::string_view token = text_.substr(start, pos_ - start);
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out.f);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (overflows(token)) return zorl::fail(fault("number out of range"));
    out.f = negative ? -0.0 : 0.0;
  }
  return out;
}

}  // namespace json
