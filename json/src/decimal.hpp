#pragma once
// Rounding a decimal number to the nearest double (ties to even) for the
// shapes nearly every number on the wire has, without the standard library's
// general reader: at most 19 significant digits and a power of ten within 27.
// Anything else is left to that reader. Pure functions; any thread.
#include <bit>
#include <cstdint>

namespace json::detail {

inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 5^27 is the largest power of five below 2^63.
inline constexpr int kMostPlaces = 27;

// 5^q for -27 <= q <= 27 as 128 bits with the top bit set: exact for q >= 0
// (5^q fits in 64 bits); for q < 0 the quotient of the smallest power of two
// that gives 128 bits by 5^-q, plus one, so never below the true value.
struct PowersOfFive {
  struct Wide {
    std::uint64_t high;
    std::uint64_t low;
  };
  Wide of[2 * kMostPlaces + 1];

  constexpr PowersOfFive() : of{} {
    using u128 = unsigned __int128;
    std::uint64_t five = 1;
    for (int q = 0; q <= kMostPlaces; ++q, five *= 5) {
      const int bits = std::bit_width(five);
      const u128 top = static_cast<u128>(five) << (128 - bits);
      of[kMostPlaces + q] = {static_cast<std::uint64_t>(top >> 64),
                             static_cast<std::uint64_t>(top)};
      if (q == 0) continue;
      // 2^(bits + 127) / five by long division, a bit at a time.
      u128 quotient = 0;
      std::uint64_t remainder = 0;
      for (int bit = bits + 127; bit >= 0; --bit) {
        remainder = 2 * remainder + (bit == bits + 127 ? 1 : 0);
        quotient <<= 1;
        if (remainder >= five) {
          remainder -= five;
          quotient |= 1;
        }
      }
      ++quotient;
      of[kMostPlaces - q] = {static_cast<std::uint64_t>(quotient >> 64),
                             static_cast<std::uint64_t>(quotient)};
    }
  }
};
inline constexpr PowersOfFive kPowersOfFive;

// digits * 10^scale rounded correctly, for 0 < digits and |scale| <= 27.
// digits * 5^scale to 128 bits by at most two 64-bit multiplications, the
// power of two then added to the exponent; with a 128-bit 5^scale this range
// always decides the rounding except where the low word is all ones, which
// is left to the general reader (false).
inline bool multiply_by_power_of_ten(std::uint64_t digits, int scale, double& out) {
  using u128 = unsigned __int128;
  const PowersOfFive::Wide& five = kPowersOfFive.of[kMostPlaces + scale];
  const int lead = std::countl_zero(digits);
  const std::uint64_t w = digits << lead;
  const u128 first = static_cast<u128>(w) * five.high;
  std::uint64_t high = static_cast<std::uint64_t>(first >> 64);
  std::uint64_t low = static_cast<std::uint64_t>(first);
  // The bits below the 55 kept (53, a rounding bit and the top bit's place).
  constexpr std::uint64_t kBelowKept = UINT64_MAX >> 55;
  if ((high & kBelowKept) == kBelowKept) {
    const auto second = static_cast<std::uint64_t>((static_cast<u128>(w) * five.low) >> 64);
    low += second;
    if (low < second) ++high;
    if (low == UINT64_MAX) return false;
  }
  const int upper = static_cast<int>(high >> 63);
  const int shift = upper + 64 - 52 - 3;
  std::uint64_t mantissa = high >> shift;
  // floor(log2(10^scale)) + 63, the product's exponent, biased for a double.
  int exponent = ((217706 * scale) >> 16) + 63 + upper - lead + 1023;
  // Exactly halfway between two doubles only where 5^scale is exact or
  // nearly so; then the tie goes to the even one.
  if (low <= 1 && scale >= -4 && (mantissa & 3) == 1 && (mantissa << shift) == high) {
    mantissa &= ~std::uint64_t{1};
  }
  mantissa += mantissa & 1;
  mantissa >>= 1;
  if (mantissa >= (std::uint64_t{2} << 52)) {
    mantissa = std::uint64_t{1} << 52;
    ++exponent;
  }
  // Never subnormal nor beyond range: the value lies between 1e-27 and 2^64 * 1e27.
  mantissa &= ~(std::uint64_t{1} << 52);
  out = std::bit_cast<double>((static_cast<std::uint64_t>(exponent) << 52) | mantissa);
  return true;
}

// digits * 10^scale rounded correctly into `out` (positive), when a fast way
// exists; false otherwise.
[[gnu::always_inline]] inline bool scaled_decimal(std::uint64_t digits, int scale, double& out) {
  if (digits == 0) {
    out = 0;
    return true;
  }
  // Both the digits and the power of ten are exact doubles, so one
  // multiplication or division rounds correctly.
  if (digits <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    const auto value = static_cast<double>(digits);
    out = scale < 0 ? value / kPowersOfTen[-scale] : value * kPowersOfTen[scale];
    return true;
  }
  if (scale >= -kMostPlaces && scale <= kMostPlaces) {
    return multiply_by_power_of_ten(digits, scale, out);
  }
  return false;
}

}  // namespace json::detail
