#pragma once
// The update commands, through patchd.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_update(const UpdateCommand& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
