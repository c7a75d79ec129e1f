#include <gaitctl/commands/frame.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_frame(const Frame&, const GlobalOptions&) {
  return std::unexpected(not_available("frame"));
}

}  // namespace gaitctl::commands
