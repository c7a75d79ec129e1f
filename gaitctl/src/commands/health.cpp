/*
 * Answers the health command with the not_available error, whatever its arguments.
 */
#include <gaitctl/commands/health.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_health(const Health&, const GlobalOptions&) {
  return std::unexpected(not_available("health"));
}

}  // namespace gaitctl::commands
