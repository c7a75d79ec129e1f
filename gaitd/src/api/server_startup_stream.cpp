/*
 * Streams the startup document to one client: the current document answers the request, and each
 * newer one seen follows as a notification without an id. Any input from the client ends the
 * stream normally.
 */
#include "gaitd/api/server_startup_stream.hpp"

#include <rpc/lines.hpp>

#include "gaitd/seam/shared_state.hpp"

namespace gaitd {

asio::awaitable<zorl::Result<void>> serve_startup_stream(ConnectionIo& io, SharedState& shared,
                                                         std::optional<rpc::Id> id) {
  auto wake = io.wake();
  if (!wake) co_return zorl::fail(wake.error());
  auto documents = shared.startup.subscribe(*wake);
  // Marking the document as seen keeps the loop from sending the same one again as newer.
  auto document = documents.borrow_and_mark();

  const std::string first_reply = rpc::value_line(
      json::Object{{"id", rpc::Id::to_value(id)}, {"jsonrpc", "2.0"}, {"result", *document}});
  auto replied = co_await io.write(first_reply);
  if (!replied) co_return replied;

  for (;;) {
    const bool input_ready = io.poll_input().has_value();
    const bool newer = documents.has_changed();
    if (!input_ready && !newer) {
      // Checked only when nothing newer is waiting, so a last document published before closing is
      // still sent.
      if (documents.closed()) co_return zorl::Result<void>{};
      co_await io.wait_for_anything();
      continue;
    }
    // Whatever the client sends, or its going away, ends the stream normally.
    if (input_ready && (!newer || io.pick(2) == 0)) co_return zorl::Result<void>{};

    document = documents.borrow_and_mark();
    const std::string line =
        rpc::request_line(rpc::Request{"2.0", std::nullopt, "robot.startup", *document});
    auto written = co_await io.write(line);
    if (!written) co_return written;
  }
}

}  // namespace gaitd
