#pragma once
// The parameter file's editor and its list of changed keys.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_configure(const Configure& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
