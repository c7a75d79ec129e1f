/*
 * Either lists the keys of the parameter file or opens the editor on it, depending on the list
 * flag. Both paths go through local, which turns a zorl error into a ToolError with kLocalFailure.
 */
#include <gaitctl/commands/configure.hpp>
#include <gaitctl/configure/list_keys.hpp>
#include <gaitctl/configure/run_editor.hpp>

namespace gaitctl::commands {
namespace {

ToolResult<void> local(zorl::Result<void> done) {
  if (!done) return std::unexpected(ToolError{done.error().text, kLocalFailure});
  return {};
}

}  // namespace

ToolResult<void> run_configure(const Configure& command, const GlobalOptions& endpoints) {
  if (command.list) return local(configure::list_keys(command.file, command.json));
  return local(configure::run_editor(command.file, endpoints.robot_socket));
}

}  // namespace gaitctl::commands
