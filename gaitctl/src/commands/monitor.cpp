/*
 * Starts the monitor with the robot, pad, tof and media sockets taken from the global options,
 * plus the command's rate and JSON flag, and returns its result unchanged.
 */
#include <gaitctl/commands/monitor.hpp>
#include <gaitctl/monitor/run.hpp>

namespace gaitctl::commands {

ToolResult<void> run_monitor(const Monitor& command, const GlobalOptions& endpoints) {
  return monitor::run({.robot = endpoints.robot_socket,
                       .pad = endpoints.pad_socket,
                       .tof = endpoints.tof_socket,
                       .media = endpoints.media_socket},
                      command.hz, command.json);
}

}  // namespace gaitctl::commands
