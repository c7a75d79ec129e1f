#pragma once
// Base64 in the two alphabets the program speaks. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::base64 {

// Standard alphabet (RFC 4648 section 4) with the "=" fill.
std::string encode(std::span<const std::uint8_t> bytes);

// URL-safe alphabet ("-" and "_"), no fill characters.
std::string encode_url_unpadded(std::span<const std::uint8_t> bytes);

// Standard alphabet, canonical only: the fill is required and exact, the
// unused bits of the last character are zero, no white space. Anything else
// gives nothing.
std::optional<std::vector<std::uint8_t>> decode_strict(std::string_view text);

}  // namespace corvane::base64
