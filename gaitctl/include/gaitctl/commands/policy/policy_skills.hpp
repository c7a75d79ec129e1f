#pragma once
// The parameter file's one-shot skills: add and remove [[policy.skill]] entries (`file` is the parameter file of `--file`).
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/tool_error.hpp>

namespace gaitctl::commands {

ToolResult<void> run_policy_add(const policy::Add& command, const std::filesystem::path& file,
                                const GlobalOptions& endpoints);
ToolResult<void> run_policy_remove(const policy::Remove& command, const std::filesystem::path& file,
                                   const GlobalOptions& endpoints);

}  // namespace gaitctl::commands
