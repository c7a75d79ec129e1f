#pragma once
// The network commands, through tunerd.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_net(const NetCommand& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
