#pragma once
// The digest text that ties documents to a model file: SHA-256 of the whole
// file as 64 lowercase hex digits. Pure; any thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zorl_control::deployment {

// Two lowercase hex digits per byte; empty input gives the empty text.
std::string hex_digest(std::span<const std::uint8_t> bytes);
// Appends two lowercase hex digits per byte to `text`.
void hex_digits_tail(std::span<const std::uint8_t> bytes, std::string& text);

// The 32 bytes of the SHA-256 of `bytes`.
std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);

// The SHA-256 of `bytes` as digest text.
std::string sha256_digest_text(std::string_view bytes);

}  // namespace zorl_control::deployment
