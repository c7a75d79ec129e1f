#pragma once
// The system commands and a service's journal tail, through tunerd.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_system(const SystemCommand& command, const GlobalOptions& endpoints);
ToolResult<void> run_logs(const Logs& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
