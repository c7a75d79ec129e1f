#pragma once
// The fast path of number reading: the shapes nearly every number on the wire
// has, in one pass without the full rules. Pure function; any thread.
#include <json/cursor.hpp>

#include "decimal.hpp"
#include "digits.hpp"

#include <cstddef>
#include <string_view>

namespace json::detail {

// The number at `at` in one tight pass when it has the shape nearly every
// number on the wire has: at most 19 digits, an exponent of at most four
// digits, and a value the fast rounding takes. Returns the offset after the
// number, or 0 for any other shape and for faults, which the full reader then
// takes from the start. Kept out of line: as a leaf it saves few registers,
// where inlined into the container loops it made them save many.
[[gnu::noinline]] inline std::size_t read_usual_number(std::string_view text, std::size_t at,
                                                       Cursor::Number& out) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin + at;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end || !is_digit(*p)) return 0;
  // The integer part is short on the wire: digit by digit. Past 19 digits
  // `digits` has wrapped; the full reader takes the number then.
  const char* const integer_start = p;
  std::uint64_t digits = static_cast<std::uint64_t>(*p++ - '0');
  if (digits == 0) {
    if (p != end && is_digit(*p)) return 0;
  } else {
    for (; p != end && is_digit(*p); ++p)
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    if (p - integer_start > 19) return 0;
  }
  int count = static_cast<int>(p - integer_start);
  int scale = 0;
  bool integral = true;
  if (p != end && *p == '.') {
    integral = false;
    const char* const fraction_start = ++p;
    for (std::uint32_t eight = 0; end - p >= 8 && eight_digits(p, eight); p += 8) {
      digits = digits * 100'000'000 + eight;
    }
    for (; p != end && is_digit(*p); ++p)
      digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    const std::ptrdiff_t fraction = p - fraction_start;
    if (fraction == 0 || count + fraction > 19) return 0;
    count += static_cast<int>(fraction);
    scale = -static_cast<int>(fraction);
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    bool below_one = false;
    if (p != end && (*p == '+' || *p == '-')) below_one = *p++ == '-';
    const char* const exponent_digits = p;
    int exponent = 0;
    for (; p != end && is_digit(*p); ++p) {
      if (p - exponent_digits == 4) return 0;
      exponent = exponent * 10 + (*p - '0');
    }
    if (p == exponent_digits) return 0;
    scale += below_one ? -exponent : exponent;
  }
  if (integral && !negative) {
    out.kind = Cursor::NumberKind::unsigned_integer;
    out.u = digits;
    return static_cast<std::size_t>(p - begin);
  }
  // "-0" and magnitudes beyond the signed range are floats.
  if (integral && digits != 0 && digits <= (std::uint64_t{1} << 63)) {
    out.kind = Cursor::NumberKind::signed_integer;
    out.i = static_cast<std::int64_t>(0 - digits);
    return static_cast<std::size_t>(p - begin);
  }
  if (!scaled_decimal(digits, scale, out.f)) return 0;
  out.kind = Cursor::NumberKind::floating;
  if (negative) out.f = -out.f;
  return static_cast<std::size_t>(p - begin);
}

}  // namespace json::detail
