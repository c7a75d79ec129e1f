/*
 * Computes SHA-256 digests and renders bytes as lowercase hexadecimal text.
 */
#include "zorl_control/deployment/deployment_digest.hpp"

#include <openssl/sha.h>

namespace zorl_control::deployment {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
}

void hex_digits_tail(std::span<const std::uint8_t> bytes, std::string& text) {
  // Two digits per byte, added after whatever `text` already holds.
  text.reserve(text.size() + 2 * bytes.size());
  // The high half goes first: 0xaf becomes "af" and 0x05 becomes "05", so leading zeros are kept.
  for (std::uint8_t byte : bytes) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0f];
  }
}

std::string hex_digest(std::span<const std::uint8_t> bytes) {
  std::string text;
  hex_digits_tail(bytes, text);
  return text;
}

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes) {
  // SHA256 writes this many bytes through a bare pointer, so the array must match it exactly.
  static_assert(SHA256_DIGEST_LENGTH == 32);
  std::array<std::uint8_t, 32> digest;
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

std::string sha256_digest_text(std::string_view bytes) {
  return hex_digest(sha256_digest(bytes));
}

}  // namespace zorl_control::deployment
