#pragma once
// Asking gaitd to re-read its policies and skills from its parameter file,
// after something else changed that file.
//
// Main thread of the command; blocking. Opens its own connection to gaitd.
#include <gaitctl/tool_error.hpp>

#include <filesystem>

namespace gaitctl::commands {

// Connects, says hello, calls `robot.reloadPolicies` and gives the answer's
// `accepted`. Every failure on the way (connection, hello, call, a daemon
// error, an answer that does not read) is returned unchanged.
ToolResult<bool> reload_gaitd_policies(const std::filesystem::path& robot_socket);

}  // namespace gaitctl::commands
