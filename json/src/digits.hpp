#pragma once
// Scanning a number's decimal digits, a word of eight bytes at a time where a
// run is long: the fraction of a float on the wire is often 16 digits. Pure
// functions over the text; any thread.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace json::detail {

inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// The offset after the digits that start at `at`.
inline std::size_t skip_digits(std::string_view text, std::size_t at) {
  const char* const bytes = text.data();
  const std::size_t n = text.size();
  while (at < n && is_digit(bytes[at])) ++at;
  return at;
}

// Whether the 8 bytes at `p` are all digits; if so `value` is their number.
// Eight at a time in one word: a decimal fraction of a float is often 16 digits.
inline bool eight_digits(const char* p, std::uint32_t& value) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  if (((word & 0xF0F0F0F0F0F0F0F0) | (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) !=
      0x3333333333333333)
    return false;
  word -= 0x3030303030303030;
  word = word * 10 + (word >> 8);
  constexpr std::uint64_t kPairs = 0x000000FF000000FF;
  constexpr std::uint64_t kHigh = 100 + (1'000'000ULL << 32);
  constexpr std::uint64_t kLow = 1 + (10'000ULL << 32);
  value = static_cast<std::uint32_t>(
      (((word & kPairs) * kHigh) + (((word >> 16) & kPairs) * kLow)) >> 32);
  return true;
}

// Appends at most `room` digits from `at` to `digits`; returns the offset
// after those taken.
inline std::size_t take_digits(std::string_view text, std::size_t at, std::size_t room,
                               std::uint64_t& digits) {
  const char* const bytes = text.data();
  const std::size_t n = text.size();
  for (std::uint32_t eight = 0; room >= 8 && n - at >= 8 && eight_digits(bytes + at, eight);
       at += 8, room -= 8) {
    digits = digits * 100'000'000 + eight;
  }
  for (; room > 0 && at < n && is_digit(bytes[at]); ++at, --room) {
    digits = digits * 10 + static_cast<std::uint64_t>(bytes[at] - '0');
  }
  return at;
}

}  // namespace json::detail
