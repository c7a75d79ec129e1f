#pragma once
// The daemon's JSON-RPC socket: one task per accepted connection.
//
// `serve_connection` reads newline-delimited requests (CRLF accepted), answers
// calls, applies notifications to the intents, and carries the streams a
// client asks for (robot states, chorale beacons, raw telemetry, start-up
// progress). It returns when the client closes, when a stream ends, or on a
// read or write error; an end with an error is logged at debug level as
// "connection ended" with the field `error`. It never throws.
//
// Memory per connection is bounded: a request line is buffered up to
// `kMaxRequestLine` bytes; a longer one is discarded through its line feed
// and answered -32600 "request too large" with a null id (a line of white
// space only is skipped silently, whatever its length).
//
// Threads: co_spawn it on the executor of one single-threaded event loop (a
// worker of WorkerPool) that the socket belongs to: its reads, handlers,
// stream messages and writes all run on that thread, and a call handed to
// the file worker comes back to it through one completion. It is the only
// writer of its socket and meets the rest of the daemon only through
// `shared` and `intents`.
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include <cstddef>
#include <memory>

namespace gaitd {

class SharedState;
class Intents;

inline constexpr std::size_t kMaxRequestLine = 65'536;

asio::awaitable<void> serve_connection(asio::local::stream_protocol::socket socket,
                                       std::shared_ptr<SharedState> shared,
                                       std::shared_ptr<Intents> intents);

}  // namespace gaitd
