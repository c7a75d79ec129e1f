/*
 * Answers the version command with a not_available error, whatever arguments it gets.
 */
#include <gaitctl/commands/version.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_version(const Version&, const GlobalOptions&) {
  return std::unexpected(not_available("version"));
}

}  // namespace gaitctl::commands
