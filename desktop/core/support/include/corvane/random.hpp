#pragma once
// The system's cryptographically secure random generator. Any thread.

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

// Fills `out` from the kernel's generator; waits for it rather than failing.
void random_bytes(std::span<std::uint8_t> out);

// 32 fresh random bytes as base64url without "=": 43 characters.
std::string random_base64url_32();

}  // namespace corvane
