#pragma once
// The hub's side of policies and the detector: search, check and install, through patchd.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_policy_search(const policy::Search& command, const GlobalOptions& endpoints);
ToolResult<void> run_policy_check(const policy::Check& command, const GlobalOptions& endpoints);
ToolResult<void> run_policy_update(const policy::Update& command, const GlobalOptions& endpoints);
ToolResult<void> run_detector(const DetectorCommand& command, const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
