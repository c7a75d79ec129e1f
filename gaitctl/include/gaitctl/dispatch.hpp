#pragma once
// The dispatcher: carries out one parsed command with the endpoints it needs.
//
// Checks that need no daemon come first: `robot relax` and `system reboot`
// without `--yes` fail with status 2 before anything is opened.
//
// Runs on the calling thread; writes what the command prints to stdout.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl {

ToolResult<void> run(Command command, const GlobalOptions& endpoints);

}  // namespace gaitctl
