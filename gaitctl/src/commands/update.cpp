/*
 * Answers the update command with a not_available error and ignores both arguments.
 */
#include <gaitctl/commands/update.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_update(const UpdateCommand&, const GlobalOptions&) {
  return std::unexpected(not_available("update"));
}

}  // namespace gaitctl::commands
