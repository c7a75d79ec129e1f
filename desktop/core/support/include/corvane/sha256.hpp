#pragma once
// SHA-256 digests as text. The free functions from any thread; a `Sha256`
// from one thread at a time.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "corvane/digest.hpp"

namespace corvane {

// The 32 bytes of the digest.
std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> sha256_digest(std::string_view text);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> data);
std::string sha256_hex(std::string_view text);

// The digest of data that arrives in pieces.
class Sha256 : public StreamingDigest {
 public:
  Sha256() : StreamingDigest(Algorithm::sha256) {}
};

}  // namespace corvane
