#pragma once
// The terminal tool's one failure value: the text the operator reads and the
// exit status scripts read. The tool's entry prints it as "error: <message>"
// on standard error (nothing for an empty message) and exits with the status.
#include <cstdint>
#include <expected>
#include <string>

namespace gaitctl {

struct ToolError {
  std::string message;
  std::uint8_t status = 1;

  bool operator==(const ToolError&) const = default;
};

template <class T>
using ToolResult = std::expected<T, ToolError>;

// Statuses the tool gives itself: connections that fail, local failures or
// answers it cannot read, and a command line it refuses. Daemon errors go
// through `status_for_code`.
inline constexpr std::uint8_t kLocalFailure = 1;
inline constexpr std::uint8_t kUsage = 2;
inline constexpr std::uint8_t kUnreachable = 3;

// The exit status for a daemon's error code: 1 to 14 by the fixed table, 1
// for every other code.
std::uint8_t status_for_code(std::int32_t code);

// What the tool's entry does with a failure: the "error: " line on standard
// error (none for an empty message), then the status to exit with.
int report(const ToolError& error);

// The system's text for an error number, as the tool's messages carry it:
// "No such file or directory (os error 2)".
std::string os_error(int number);

}  // namespace gaitctl
