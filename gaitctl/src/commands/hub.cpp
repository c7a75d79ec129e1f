/*
 * Answers the policy search, check and update commands and the detector command with the
 * not_available error. The three policy commands share the name "policy", so their errors do not
 * tell them apart; no argument is read.
 */
#include <gaitctl/commands/hub.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_policy_search(const policy::Search&, const GlobalOptions&) {
  return std::unexpected(not_available("policy"));
}

ToolResult<void> run_policy_check(const policy::Check&, const GlobalOptions&) {
  return std::unexpected(not_available("policy"));
}

ToolResult<void> run_policy_update(const policy::Update&, const GlobalOptions&) {
  return std::unexpected(not_available("policy"));
}

ToolResult<void> run_detector(const DetectorCommand&, const GlobalOptions&) {
  return std::unexpected(not_available("zorl-detector"));
}

}  // namespace gaitctl::commands
