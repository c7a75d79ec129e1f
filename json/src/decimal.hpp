#pragma once
// Rounding a decimal number to the nearest double (ties to even) for the
// shapes nearly every number on the wire has, without the standard library's
// general reader: at most 19 significant digits and a small power of ten.
// Anything else is left to that reader. Pure functions; any thread.
#include <bit>
#include <cstdint>

namespace json::detail {

inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 5^27 is the largest power of five below 2^63.
inline constexpr int kMostFractionDigits = 27;

struct PowersOfFive {
  std::uint64_t of[kMostFractionDigits + 1];
  constexpr PowersOfFive() : of{} {
    std::uint64_t p = 1;
    for (int i = 0; i <= kMostFractionDigits; ++i, p *= 5) of[i] = p;
  }
};
inline constexpr PowersOfFive kPowersOfFive;

// digits / 10^places, rounded correctly, for 0 < digits and 0 < places <= 27.
// As 10^places = 5^places * 2^places and 5^places fits in 64 bits, one
// 128-bit division gives a quotient of at least 65 bits and whether anything
// was left over: all that rounding to 53 bits needs.
inline double divide_by_power_of_ten(std::uint64_t digits, int places) {
  using u128 = unsigned __int128;
  const std::uint64_t five = kPowersOfFive.of[places];
  const int lead = std::countl_zero(digits);
  const u128 numerator = static_cast<u128>(digits << lead) << 64;
  const u128 quotient = numerator / five;
  const bool remainder = numerator - quotient * five != 0;
  // The quotient has 65 to 128 bits; keep the top 54 (53 and a rounding bit).
  const int bits = 128 - std::countl_zero(static_cast<std::uint64_t>(quotient >> 64));
  const int dropped = bits - 54;
  const auto top = static_cast<std::uint64_t>(quotient >> dropped);
  const bool sticky = remainder || (quotient & ((static_cast<u128>(1) << dropped) - 1)) != 0;
  std::uint64_t mantissa = top >> 1;
  int exponent = bits - 53 - 64 - lead - places;  // value = mantissa * 2^exponent
  if ((top & 1) != 0 && (sticky || (mantissa & 1) != 0)) ++mantissa;
  if (mantissa == std::uint64_t{1} << 53) {
    mantissa >>= 1;
    ++exponent;
  }
  // Never subnormal nor beyond range: the value lies between 1e-27 and 2^64.
  const auto biased = static_cast<std::uint64_t>(exponent + 52 + 1023);
  return std::bit_cast<double>((biased << 52) | (mantissa & ((std::uint64_t{1} << 52) - 1)));
}

// digits * 10^scale rounded correctly into `out` (positive), when a fast way
// exists; false otherwise.
inline bool scaled_decimal(std::uint64_t digits, int scale, double& out) {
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
  if (scale < 0 && scale >= -kMostFractionDigits) {
    out = divide_by_power_of_ten(digits, -scale);
    return true;
  }
  return false;
}

}  // namespace json::detail
