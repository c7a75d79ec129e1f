/*
 * Answers every net subcommand with the same not_available error, arguments unread.
 */
#include <gaitctl/commands/net.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_net(const NetCommand&, const GlobalOptions&) {
  return std::unexpected(not_available("net"));
}

}  // namespace gaitctl::commands
