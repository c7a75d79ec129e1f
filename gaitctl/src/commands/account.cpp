/*
 * Answers every `account` call with a not_available error, ignoring both of its arguments.
 */
#include <gaitctl/commands/account.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_account(const AccountCommand&, const GlobalOptions&) {
  return std::unexpected(not_available("account"));
}

}  // namespace gaitctl::commands
