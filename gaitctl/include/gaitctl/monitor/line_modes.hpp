#pragma once
// The monitor without a screen: subscribe to the robot-state stream and
// print each `robot.state` line, either as received (trailing white space
// removed) or as one summary line. Every other line is passed over. The
// stream's end is the only way out: "gaitd closed the connection" or
// "stream ended: <error>", status 3; an unreachable daemon fails as the
// connection says.
//
// Main thread; blocking; writes to standard output.
#include <gaitctl/tool_error.hpp>
#include <rpc/robot_state.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace gaitctl::monitor {

// "   12.34   walk   50.0Hz miss=0    ok      g[+0.00 ...] kp=-    req[...] app[...]"
std::string state_line(const rpc::RobotState& state);

ToolResult<void> run_lines(const std::filesystem::path& robot_socket, std::uint32_t hz, bool json);

}  // namespace gaitctl::monitor
