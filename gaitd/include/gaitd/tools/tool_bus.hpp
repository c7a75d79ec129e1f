#pragma once
// `gaitd bus <command>`: one commissioning command for the running daemon.
//
// Writes {"id":1,"jsonrpc":"2.0","method":"robot.busCommand","params":<the
// command>} and "\n", then reads one reply line and prints its "result" as
// pretty JSON on `out` (null when the reply has none) with status 0. A
// failure is one line of its own text on `err` and status 1: "gaitd command
// timed out", "gaitd closed the connection", the JSON reader's message, the
// error member as compact JSON (a daemon that is not commissioning answers
// so), or the system's error for connect, send or read.
//
// Connecting and writing wait as long as they take (a Unix socket connects or
// fails at once); only the reply is bounded, by `reply_deadline(command)`
// unless a test gives a shorter wait. Blocking; any thread; nothing retried.
#include <rpc/bus_command.hpp>

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace gaitd::tools {

inline constexpr std::chrono::milliseconds BUS_REPLY_MARGIN{5000};

// The request line, "\n" included.
std::string bus_request_line(const rpc::BusCommand& command);

// How long the commissioning service allows itself to answer, with d the
// command's duration counted up to 60 s: 15 s + d for a move, 135 s + 15 d
// for a center, 15 s for the rest.
std::chrono::milliseconds reply_time(const rpc::BusCommand& command);
// reply_time + BUS_REPLY_MARGIN: how long the client waits for the reply.
std::chrono::milliseconds reply_deadline(const rpc::BusCommand& command);

int bus(const std::filesystem::path& socket, const rpc::BusCommand& command, std::ostream& out,
        std::ostream& err);
int bus(const std::filesystem::path& socket, const rpc::BusCommand& command, std::ostream& out,
        std::ostream& err, std::chrono::milliseconds reply_wait);

}  // namespace gaitd::tools
