#pragma once
// One camera snapshot from visord written to a file.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_frame(const Frame& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
