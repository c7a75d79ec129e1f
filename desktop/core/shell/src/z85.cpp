#include "corvane/shell/z85.hpp"

#include <string_view>

#include "corvane/random.hpp"

namespace corvane::shell {

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = std::uint32_t(bytes[i]) << 24 | std::uint32_t(bytes[i + 1]) << 16 |
                          std::uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = alphabet[value % 85];
      value /= 85;
    }
    out.append(digits, 5);
  }
  return out;
}

Result<std::string> new_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = random_bytes(bytes); !filled) return std::unexpected(filled.error());
  return *z85_encode(bytes);
}

}  // namespace corvane::shell
