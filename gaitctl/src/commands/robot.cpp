/*
 * Answers both the robot and the quack command with a not-available error, without opening a
 * session or reading any arguments.
 */
#include <gaitctl/commands/robot.hpp>
#include <gaitctl/commands/session.hpp>

namespace gaitctl::commands {

ToolResult<void> run_robot(const RobotCommand&, const GlobalOptions&) {
  return std::unexpected(not_available("robot"));
}

ToolResult<void> run_quack(const GlobalOptions&) { return std::unexpected(not_available("quack")); }

}  // namespace gaitctl::commands
