#pragma once
// The policy slots: list what runs in each, load, switch off or reset them (`file` is the parameter file of `--file`).
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_policy_list(const policy::List& command, const std::filesystem::path& file,
                                 const GlobalOptions& endpoints);
ToolResult<void> run_policy_load(const policy::Load& command, const std::filesystem::path& file,
                                 const GlobalOptions& endpoints);
ToolResult<void> run_policy_reset(const policy::Reset& command, const std::filesystem::path& file,
                                  const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
