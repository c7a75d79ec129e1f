#include <gaitctl/commands/configure.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_configure(const Configure&, const GlobalOptions&) {
  return std::unexpected(not_available("configure"));
}

}  // namespace gaitctl::commands
