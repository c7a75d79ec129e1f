#pragma once
// The chorale and the theremin: a start on one gaitd connection, a live
// status line from the state stream of a second one, and a stop on the first
// when Ctrl-C comes or the stream ends. `--off` only stops. The SIGINT
// handler is installed once a start is accepted (stop_flag.hpp).
//
// Failures: a refused start or `--off` with the daemon's reason (or "the
// robot refused the chorale" / "the robot refused the theremin", and
// "refused"), status 5; a read error on the stream, after a stop request
// whose outcome is not looked at: "the state stream stopped: <error>",
// status 3; connection and call failures as the client gives them. The
// robot ending the activity itself, and a refused stop, still succeed.
//
// Main thread; blocking.
#include <gaitctl/command.hpp>
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/tool_error.hpp>
#include <rpc/robot_results.hpp>

#include <cstdint>
#include <optional>

namespace gaitctl::commands {

ToolResult<void> run_chorale(const Chorale& command, const GlobalOptions& endpoints);
ToolResult<void> run_theremin(const Theremin& command, const GlobalOptions& endpoints);

namespace chorale {
// One `robot.chorale` call, its answer read; daemon errors by the code table.
ToolResult<rpc::ChoraleResult> start_or_stop(DaemonClient& client, bool active,
                                             std::optional<std::uint8_t> piece);
}  // namespace chorale

namespace theremin {
// One `robot.theremin` call, its answer read; daemon errors by the code table.
ToolResult<rpc::ThereminResult> start_or_stop(DaemonClient& client, bool active);
}  // namespace theremin

}  // namespace gaitctl::commands
