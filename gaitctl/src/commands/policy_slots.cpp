/*
 * Listing, loading and resetting all end in the same not_available error for "policy". The
 * command, the path and the options go unread, so the result does not depend on them and no slot
 * is touched.
 */
#include <gaitctl/commands/policy_slots.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_policy_list(const policy::List&, const std::filesystem::path&,
                                 const GlobalOptions&) {
  return std::unexpected(not_available("policy"));
}

ToolResult<void> run_policy_load(const policy::Load&, const std::filesystem::path&,
                                 const GlobalOptions&) {
  return std::unexpected(not_available("policy"));
}

ToolResult<void> run_policy_reset(const policy::Reset&, const std::filesystem::path&,
                                  const GlobalOptions&) {
  return std::unexpected(not_available("policy"));
}

}  // namespace gaitctl::commands
