#pragma once
// The live monitor: full screen on a terminal, one line per state otherwise.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_monitor(const Monitor& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
