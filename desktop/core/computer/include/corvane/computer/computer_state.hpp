#pragma once
// Computer control's managed state as start-up creates it: nothing enabled
// or connected, and a provisional computer id that set-up replaces by the
// stored one.

#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/guarded.hpp"
#include "corvane/random.hpp"

namespace corvane::computer {

// "windows-" and 32 lower-case hex digits of 16 random bytes: the id's one
// form. Fails when the system's generator does.
inline Result<std::string> provisional_computer_id() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = random_bytes(bytes); !filled) return std::unexpected(filled.error());
  std::string id = "windows-";
  for (const auto byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    id += hex;
  }
  return id;
}

struct ComputerState {
  static constexpr std::string_view state_name = "ComputerState";
  // Empty (and never saved) when the generator failed at start.
  Guarded<std::string> computer_id{provisional_computer_id().value_or(std::string())};
  std::atomic<bool> identity_saved{false};
  Guarded<std::optional<std::string>> last_message;
};

}  // namespace corvane::computer
