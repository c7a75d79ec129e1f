#pragma once
// The raw telemetry stream that `robot.rawSubscribe` turns a connection
// into: one JSON reply, then binary frames, each with the metadata block in
// front whenever the block differs (by identity) from the last one this
// connection wrote.
//
// Ends normally at any input from the client, at its end of input or when
// the channel closes; with an error on a read or write failure, or with
// "raw telemetry receiver is not draining" when a frame is not taken by the
// socket within 1 second. The first raw subscription of the process starts
// the raw telemetry task on this connection's executor.
//
// Runs inside the connection's task, on its thread.
#include <asio/awaitable.hpp>
#include <rpc/envelope.hpp>

#include "gaitd/api/server_connection_io.hpp"
#include "zorl/error.hpp"

namespace gaitd {

class SharedState;

asio::awaitable<zorl::Result<void>> serve_raw_stream(ConnectionIo& io,
                                                     std::shared_ptr<SharedState> shared,
                                                     rpc::Id id);

}  // namespace gaitd
