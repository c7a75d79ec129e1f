/*
 * Sends one bus command to the daemon and prints what comes back, waiting for as long as that
 * command may reasonably take. The shorter `bus` overload works out the wait with `reply_deadline`
 * and passes it to the longer one, which does the exchange. Connecting and sending have no time
 * limit; only the answer does. The return value is 0 once a result is printed and 1 when a failure
 * is written to `err`.
 */
#include "gaitd/tools/tool_bus.hpp"

#include <json/writer.hpp>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

#include "gaitd/tools/line_exchange.hpp"

namespace gaitd::tools {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint64_t kLongestCountedDurationMs = 60'000;

// The cap is applied while the value is still unsigned, so a huge duration can neither turn
// negative in the conversion nor overflow the sums in `reply_time`.
milliseconds counted(std::uint64_t duration_ms) {
  return milliseconds(std::min(duration_ms, kLongestCountedDurationMs));
}

// Only timeouts and closed connections are reworded; other kinds show their own text, without the
// prefixes that `exchange::diagnostic` would add.
std::string text_of(const exchange::Failure& failure) {
  switch (failure.kind) {
    case exchange::Failure::Kind::timed_out:
      return "gaitd command timed out";
    case exchange::Failure::Kind::closed:
      return "gaitd closed the connection";
    default:
      return failure.text;
  }
}

}  // namespace

std::string bus_request_line(const rpc::BusCommand& command) {
  return exchange::request_line("robot.busCommand", rpc::to_value(command));
}

// A move of 2000 ms is allowed 15 + 2 = 17 s, and one of 90000 ms counts as 60000 and gets 75 s.
// Centering with 2000 ms gets 135 + 15 * 2 = 165 s. Other commands get a flat 15 s.
milliseconds reply_time(const rpc::BusCommand& command) {
  if (const auto* move = std::get_if<rpc::BusCommand::Move>(&command.command))
    return seconds(15) + counted(move->duration_ms);
  if (const auto* center = std::get_if<rpc::BusCommand::Center>(&command.command))
    return seconds(135) + 15 * counted(center->duration_ms);
  return seconds(15);
}

// Adds a margin to `reply_time`, so the client goes on waiting a little beyond the time counted
// for the command itself.
milliseconds reply_deadline(const rpc::BusCommand& command) {
  return reply_time(command) + BUS_REPLY_MARGIN;
}

int bus(const std::filesystem::path& socket, const rpc::BusCommand& command, std::ostream& out,
        std::ostream& err) {
  return bus(socket, command, out, err, reply_deadline(command));
}

int bus(const std::filesystem::path& socket, const rpc::BusCommand& command, std::ostream& out,
        std::ostream& err, milliseconds reply_wait) {
  exchange::LineExchange line_exchange;
  // Called on the spot, so a failure in any of the three steps ends up in one `Outcome` that
  // `judge_reply` can take. `exchange_line` would not do here, since it holds all steps to a
  // single deadline.
  auto line = [&]() -> exchange::Outcome<std::string> {
    if (auto connected = line_exchange.connect(socket, std::nullopt); !connected)
      return std::unexpected(std::move(connected.error()));
    if (auto sent = line_exchange.send(bus_request_line(command), std::nullopt); !sent)
      return std::unexpected(std::move(sent.error()));
    // The wait for the answer starts once the command is out.
    return line_exchange.read_line(exchange::Clock::now() + reply_wait);
  }();
  auto result = exchange::judge_reply(line);
  // A reply without a result is no failure here: the command's outcome is printed as it came.
  if (!result && result.error().kind == exchange::Failure::Kind::missing_result)
    result = json::Value(nullptr);
  if (!result) {
    err << text_of(result.error()) << '\n' << std::flush;
    return 1;
  }
  out << json::to_pretty_string(*result) << '\n' << std::flush;
  return 0;
}

}  // namespace gaitd::tools
