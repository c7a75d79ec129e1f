#include "corvane/hex.hpp"

#include <array>

#include "corvane/random.hpp"

namespace corvane {

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const auto byte : bytes) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0xF]);
  }
  return hex;
}

Result<std::string> prefixed_random_hex_128(std::string_view prefix) {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = random_bytes(bytes); !filled) return std::unexpected(filled.error());
  return std::string(prefix) + lower_hex(bytes);
}

}  // namespace corvane
