#pragma once
// Bytes as lower-case hexadecimal text, two digits a byte. Any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane {

std::string lower_hex(std::span<const std::uint8_t> bytes);

// "prefix" and 32 hexadecimal digits of 16 fresh random bytes: the form of
// the ids computer control makes for itself. Fails when the system's
// generator does.
Result<std::string> prefixed_random_hex_128(std::string_view prefix);

}  // namespace corvane
