#pragma once
// The robot's one-shot levers (robot.*) and quack, through gaitd.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_robot(const RobotCommand& command, const GlobalOptions& endpoints);
ToolResult<void> run_quack(const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
