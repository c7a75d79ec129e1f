/*
 * Sends the ready-made status request and prints the result, returning 0, or writes the reason to
 * `err` and returns 1.
 */
#include "gaitd/tools/tool_bus_status.hpp"

#include <json/writer.hpp>

#include <ostream>
#include <string>

#include "gaitd/tools/line_exchange.hpp"

namespace gaitd::tools {

int bus_status(const std::filesystem::path& socket, std::ostream& out, std::ostream& err,
               std::chrono::milliseconds budget) {
  // `budget` spans the whole exchange and is passed again to `diagnostic`, so a timeout message
  // names the limit that was really applied.
  auto result = exchange::judge_reply(
      exchange::exchange_line(socket, BUS_STATUS_REQUEST, exchange::Clock::now() + budget));
  if (!result) {
    err << "cannot read gaitd bus status: "
        << exchange::diagnostic(result.error(), budget, "daemon closed the connection") << '\n'
        << std::flush;
    return 1;
  }
  out << json::to_pretty_string(*result) << '\n' << std::flush;
  return 0;
}

}  // namespace gaitd::tools
