/*
 * Both commands return the not_available error for "policy" at once and read none of their
 * arguments, so a caller gets the same failure whatever it passes.
 */
#include <gaitctl/commands/policy_skills.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_policy_add(const policy::Add&, const std::filesystem::path&,
                                const GlobalOptions&) {
  return std::unexpected(not_available("policy"));
}

ToolResult<void> run_policy_remove(const policy::Remove&, const std::filesystem::path&,
                                   const GlobalOptions&) {
  return std::unexpected(not_available("policy"));
}

}  // namespace gaitctl::commands
