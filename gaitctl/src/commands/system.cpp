/*
 * Answers both the system and the logs command with a not-available error, without opening a
 * session or reading any arguments.
 */
#include <gaitctl/commands/system.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_system(const SystemCommand&, const GlobalOptions&) {
  return std::unexpected(not_available("system"));
}

ToolResult<void> run_logs(const Logs&, const GlobalOptions&) {
  return std::unexpected(not_available("logs"));
}

}  // namespace gaitctl::commands
