#pragma once
// The health report: the robot's verdict, the software, camera, remote link and account.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_health(const Health& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
