#pragma once
// `gaitd bus-status`: asks the running daemon for its native bus report.
//
// Writes BUS_STATUS_REQUEST, reads one reply line and prints its "result" as
// pretty JSON on `out` (status 0). Every failure, a reply without "result"
// included, is one line on `err`: "cannot read gaitd bus status: " and a
// diagnostic that tells a timeout ("timed out: no complete exchange within 5000 ms") from
// the other failures ("daemon closed the connection", "invalid reply: <the
// reader's message>", "error reply: <the error member as compact JSON>",
// "missing result", the system's error for connect, send or read); status 1.
//
// The whole exchange runs against one deadline (5 s unless given); a missing
// socket fails at once. Blocking; any thread; nothing retried.
#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <string_view>

namespace gaitd::tools {

// Byte for byte, 64 bytes with the line feed.
inline constexpr std::string_view BUS_STATUS_REQUEST =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"robot.busStatus\",\"params\":{}}\n";
inline constexpr std::chrono::milliseconds BUS_STATUS_DEADLINE{5000};

int bus_status(const std::filesystem::path& socket, std::ostream& out, std::ostream& err,
               std::chrono::milliseconds deadline = BUS_STATUS_DEADLINE);

}  // namespace gaitd::tools
