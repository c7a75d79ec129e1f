#pragma once
// A WebSocket client over the TLS stream of net_stream.hpp: the opening
// handshake with exactly the five headers Host, Connection, Upgrade,
// Sec-WebSocket-Version and Sec-WebSocket-Key (no cookie, authorisation or
// sub-protocol), the answer checked (101, Upgrade, Connection and the accept
// value derived from the key), masked client frames, fragmented messages
// joined, pings answered with pongs, and the close handshake. No message and
// no frame may exceed the limits, in either direction. A text message that
// is not UTF-8, a close whose reason is not, and a close code a peer may not
// send fail the connection: the client closes with 1007 or 1002 and the
// receive fails.
//
// Threads: one thread uses a client at a time. Failures are the stream's
// (`net::StreamError`): a cancel, a limit, or the network's or the peer's
// fault with a description.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/net_stream.hpp"
#include "corvane/url.hpp"

namespace corvane::ws {

struct Limits {
  std::size_t message = 262'144;
  std::size_t frame = 262'144;
};

struct ConnectOptions {
  std::chrono::milliseconds limit{10'000};  // resolution, TCP, TLS and the handshake together
  http::NetworkSeam seam{};
  Limits limits{};
  std::chrono::milliseconds control_limit{5'000};  // each pong and close sent by the client itself
};

enum class Kind { text, binary, ping, pong, close };

struct CloseFrame {
  std::uint16_t code = 0;
  std::string reason;
};

struct Message {
  Kind kind = Kind::text;
  std::string data{};                 // text, binary, ping and pong payloads
  std::optional<CloseFrame> close{};  // a close with a payload
};

// The Sec-WebSocket-Accept value for `key`: base64 of SHA-1 of the key and the fixed GUID.
std::string accept_value(std::string_view key);

class Client {
 public:
  // Connects to a "wss" `url` and runs the opening handshake within the limit.
  static net::StreamResult<std::unique_ptr<Client>> connect(const Url& url,
                                                            const ConnectOptions& options,
                                                            net::Signals cancels);

  // One text message in one frame, within `limit`.
  net::StreamResult<void> send_text(std::string_view text, std::chrono::milliseconds limit,
                                    net::Signals cancels);
  // The next message, waiting as long as it takes or until `deadline`;
  // nothing once the stream has ended. A ping is answered before it is given
  // back; a close is answered with the same code, after which nothing more
  // is sent. A wait that ends early keeps what arrived for the next call.
  net::StreamResult<std::optional<Message>> receive(
      net::Signals cancels,
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // Sends a close with `code` and `reason` unless one has gone already.
  net::StreamResult<void> close(std::uint16_t code, std::string_view reason, net::Signals cancels);

  // For a caller that polls: the socket, and whether received bytes already
  // wait (then `receive` may go on without the socket turning readable).
  int descriptor() const { return stream_->descriptor(); }
  bool has_buffered_bytes() const { return !buffer_.empty() || stream_->has_pending_bytes(); }

 private:
  Client(std::unique_ptr<net::NetStream> stream, const ConnectOptions& options)
      : stream_(std::move(stream)),
        limits_(options.limits),
        control_limit_(options.control_limit) {}
  net::StreamResult<void> send_frame(std::uint8_t opcode, std::string_view payload,
                                     std::chrono::milliseconds limit, net::Signals cancels);
  net::StreamResult<bool> read_more(net::Signals cancels,
                                    std::optional<std::chrono::steady_clock::time_point> deadline);
  // Closes with `code` (1002 or 1007) and gives the failure to return.
  std::unexpected<net::StreamError> fail_connection(std::uint16_t code, net::Signals cancels);

  std::unique_ptr<net::NetStream> stream_;
  Limits limits_;
  std::chrono::milliseconds control_limit_;
  std::string buffer_;  // received, not yet taken
  std::string fragments_;
  std::optional<Kind> fragmented_kind_;
  bool close_sent_ = false;
};

}  // namespace corvane::ws
