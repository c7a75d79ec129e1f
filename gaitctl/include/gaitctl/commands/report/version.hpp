#pragma once
// The version report: what each daemon runs and what is installed.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_version(const Version& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
