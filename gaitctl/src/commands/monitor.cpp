#include <gaitctl/commands/monitor.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_monitor(const Monitor&, const GlobalOptions&) {
  return std::unexpected(not_available("monitor"));
}

}  // namespace gaitctl::commands
