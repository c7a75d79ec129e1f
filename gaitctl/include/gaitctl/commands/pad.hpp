#pragma once
// The gamepad commands: pads through tunerd, button bindings in the parameter file.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_pad(const PadCommand& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
