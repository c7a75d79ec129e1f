/*
 * Computes SHA-256 digests, raw or as lower-case hex, with the text overloads passing their bytes
 * on to the byte versions.
 */
#include "corvane/sha256.hpp"

#include <openssl/sha.h>

#include <array>

#include "corvane/hex.hpp"

namespace corvane {

std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> data) {
  // SHA256 writes this many bytes into the array unchecked, so the sizes must agree.
  static_assert(SHA256_DIGEST_LENGTH == 32);
  std::array<std::uint8_t, 32> digest{};
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

std::array<std::uint8_t, 32> sha256_digest(std::string_view text) {
  return sha256_digest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string sha256_hex(std::span<const std::uint8_t> data) {
  return lower_hex(sha256_digest(data));
}

// Hashes exactly the view's bytes, with no terminator; the 32-byte digest becomes 64 hex digits.
std::string sha256_hex(std::string_view text) {
  return sha256_hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace corvane
