/*
 * Answers the chorale and theremin commands with a not_available error carrying the command's own
 * name; arguments are ignored.
 */
#include <gaitctl/commands/music.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_chorale(const Chorale&, const GlobalOptions&) {
  return std::unexpected(not_available("chorale"));
}

ToolResult<void> run_theremin(const Theremin&, const GlobalOptions&) {
  return std::unexpected(not_available("theremin"));
}

}  // namespace gaitctl::commands
