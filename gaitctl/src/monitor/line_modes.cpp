/*
 * Prints robot states as a plain stream of lines instead of a drawn screen. run_lines subscribes
 * to gaitd, then turns each state notification into one output line, either the received JSON or
 * the text from state_line. It has no normal end: it returns only with an error.
 */
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/monitor/line_modes.hpp>
#include <gaitctl/monitor/stream.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>

namespace gaitctl::monitor {

// Fixed field widths keep the columns aligned from line to line. A missing gain prints as a dash,
// and the list of limits appears only when there is one.
std::string state_line(const rpc::RobotState& s) {
  const auto& g = s.safety.gravity;
  const auto& req = s.move.requested;
  const auto& app = s.move.applied;
  const std::string gain = s.safety.gain ? fmt::format("{}", *s.safety.gain) : "-";
  const std::string limits =
      s.move.limited_by.empty() ? "" : fmt::format("  [{}]", fmt::join(s.move.limited_by, ","));
  return fmt::format(
      "{:8.2f}  {:>5}  {:5.1f}Hz miss={:<4} {}  g[{:+.2f} {:+.2f} {:+.2f}] kp={:<4} "
      "req[{:+.2f} {:+.2f} {:+.2f}] app[{:+.2f} {:+.2f} {:+.2f}]{}",
      s.t, s.policy, s.loop.hz, s.loop.missed, s.safety.fallen ? "FALLEN" : "ok    ", g[0], g[1],
      g[2], gain, req[0], req[1], req[2], app[0], app[1], app[2], limits);
}

ToolResult<void> run_lines(const std::filesystem::path& robot_socket, std::uint32_t hz, bool json) {
  auto client = DaemonClient::connect("gaitd", robot_socket);
  if (!client) return std::unexpected(std::move(client.error()));
  if (auto sent = client->send_request(subscribe_request(hz)); !sent)
    return std::unexpected(std::move(sent.error()));
  std::string line;
  for (;;) {
    auto more = next_line(client->reader(), line);
    if (!more) return std::unexpected(ToolError{"stream ended: " + more.error(), kUnreachable});
    if (!*more) return std::unexpected(ToolError{"gaitd closed the connection", kUnreachable});
    auto notification = as_notification(line);
    // Lines that are not notifications, or do not parse as a robot state, are skipped in both
    // modes, so JSON output holds robot states only.
    if (!notification) continue;
    auto state = rpc::RobotState::from_notification(*notification);
    if (!state) continue;
    if (!json) line = state_line(*state);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed per line so that a reader on a pipe sees each state as it arrives.
    std::fflush(stdout);
  }
}

}  // namespace gaitctl::monitor
