#pragma once
// The start-up stream that `robot.startupSubscribe` turns a connection into:
// a reply holding the current start-up document, then a `robot.startup`
// notification whenever the document changes (only the latest counts).
//
// Ends normally at anything from the client (a line, its end of input, a
// read error) and when the channel closes; with an error when a write fails.
//
// Runs inside the connection's task, on its thread.
#include <asio/awaitable.hpp>
#include <rpc/envelope.hpp>

#include <optional>

#include "gaitd/api/server_connection_io.hpp"
#include "zorl/error.hpp"

namespace gaitd {

class SharedState;

asio::awaitable<zorl::Result<void>> serve_startup_stream(ConnectionIo& io, SharedState& shared,
                                                         std::optional<rpc::Id> id);

}  // namespace gaitd
