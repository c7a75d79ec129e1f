#include "corvane/sha256.hpp"

#include <openssl/sha.h>

#include <array>

#include "corvane/hex.hpp"

namespace corvane {

std::string sha256_hex(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(data.data(), data.size(), digest.data());
  return lower_hex(digest);
}

std::string sha256_hex(std::string_view text) {
  return sha256_hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace corvane
