/*
 * Answers every pad subcommand with the same not_available error, arguments unread.
 */
#include <gaitctl/commands/pad.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_pad(const PadCommand&, const GlobalOptions&) {
  return std::unexpected(not_available("pad"));
}

}  // namespace gaitctl::commands
