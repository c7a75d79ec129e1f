#pragma once
// The gamepad commands: pads through tunerd, button bindings in the parameter file.
//
// `pad pair` on a board marked by <state dir>/weird-ble pauses linkd and
// power-cycles the Bluetooth adapter around the request, and starts linkd
// again afterwards, on SIGINT and SIGTERM too (linkd_pause.hpp). The state
// dir is $ZORL_STATE_DIR when set (tests), else /var/lib/robot.
//
// Failures: a failed pairing is status 5; a button or skill name that is not
// bindable or not the robot's is status 2; a parameter file whose folder
// takes no new file is status 6; one that cannot be read or written, 1.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_pad(const PadCommand& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
