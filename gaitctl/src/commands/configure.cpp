#include <gaitctl/commands/configure.hpp>
#include <gaitctl/commands/session.hpp>
#include <gaitctl/configure/list_keys.hpp>

namespace gaitctl::commands {
namespace {

ToolResult<void> local(zorl::Result<void> done) {
  if (!done) return std::unexpected(ToolError{done.error().text, kLocalFailure});
  return {};
}

}  // namespace

ToolResult<void> run_configure(const Configure& command, const GlobalOptions&) {
  if (command.list) return local(configure::list_keys(command.file, command.json));
  return std::unexpected(not_available("configure"));
}

}  // namespace gaitctl::commands
