#pragma once
// The chorale and the theremin: a start, a live status line from the state stream, a stop.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_chorale(const Chorale& command, const GlobalOptions& endpoints);
ToolResult<void> run_theremin(const Theremin& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
