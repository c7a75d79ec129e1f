#pragma once
// The system's cryptographically secure random generator. Any thread.

#include <cstdint>
#include <span>
#include <string>

#include "corvane/error.hpp"

namespace corvane {

// Fills `out` from the kernel's generator, waiting for it while it starts up.
// Fails with "系统随机数不可用：" and the system's reason when the kernel
// refuses (anything but an interrupted call); `out` is then not to be used.
[[nodiscard]] Result<void> random_bytes(std::span<std::uint8_t> out);

// 32 fresh random bytes as base64url without "=": 43 characters.
[[nodiscard]] Result<std::string> random_base64url_32();

}  // namespace corvane
