#pragma once
// A daemon that answers `accepted` false: the command fails with the
// daemon's reason, or the command's own wording when it gave none, and
// status 5.
//
// Pure; any thread.
#include <gaitctl/tool_error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gaitctl::commands {

inline constexpr std::uint8_t kRefused = 5;

inline ToolError refusal(const std::optional<std::string>& reason, std::string_view otherwise) {
  return {reason ? *reason : std::string(otherwise), kRefused};
}

}  // namespace gaitctl::commands
