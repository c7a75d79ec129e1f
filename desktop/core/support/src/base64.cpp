#include "corvane/base64.hpp"

#include <array>

namespace corvane::base64 {
namespace {

constexpr std::string_view standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode_with(std::span<const std::uint8_t> bytes, std::string_view alphabet, bool fill) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[group >> shift & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = bytes[i] << 16;
    if (rest == 2) group |= bytes[i + 1] << 8;
    out.push_back(alphabet[group >> 18 & 63]);
    out.push_back(alphabet[group >> 12 & 63]);
    if (rest == 2) out.push_back(alphabet[group >> 6 & 63]);
    if (fill) out.append(3 - rest, '=');
  }
  return out;
}

constexpr std::array<std::int8_t, 256> standard_values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < standard_alphabet.size(); ++i)
    values[static_cast<unsigned char>(standard_alphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  return encode_with(bytes, standard_alphabet, true);
}

std::string encode_url_unpadded(std::span<const std::uint8_t> bytes) {
  return encode_with(bytes, url_alphabet, false);
}

std::optional<std::vector<std::uint8_t>> decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t fill = 0;
  if (!text.empty() && text.back() == '=') fill = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t digits = last ? 4 - fill : 4;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      group <<= 6;
      if (k >= digits) continue;
      const std::int8_t value = standard_values[static_cast<unsigned char>(text[i + k])];
      if (value < 0) return std::nullopt;
      group |= static_cast<std::uint32_t>(value);
    }
    // Bits past the last whole byte must be zero, or two texts would give one value.
    if (last && fill == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    if (last && fill == 1 && (group & 0xFF) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (digits > 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (digits > 3) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace corvane::base64
