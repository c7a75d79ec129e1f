#pragma once
// Z85 (ZeroMQ RFC 32) and the command bridge's invoke key made with it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "corvane/error.hpp"

namespace corvane::shell {

// Groups of four bytes as five base-85 digits; nothing when the length is not a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// 16 bytes of the system's generator in Z85: 20 characters; fails when the
// generator does.
corvane::Result<std::string> new_invoke_key();

}  // namespace corvane::shell
