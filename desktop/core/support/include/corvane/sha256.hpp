#pragma once
// SHA-256 digests as text. Any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> data);
std::string sha256_hex(std::string_view text);

}  // namespace corvane
