#pragma once
// The account commands (sign-in by device code, status, sign-out), through patchd.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_account(const AccountCommand& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
