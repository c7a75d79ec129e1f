#pragma once
// A loopback WebSocket-over-TLS relay with a certificate from a `TestCa`.
// Each connection it accepts takes the next script the test gave it and
// runs it on a thread of its own: the script sees the raw handshake
// request, answers it (or not), sends what it likes and reads the frames
// the client sent. A connection without a script is closed at once. Reach
// it with `seam_for(host)`, as `HttpsPeer`.
//
// Threads: scripts run on the peer's threads; the recorded requests are
// copies taken under a lock. Reads give up after 30 s so that a test that
// went wrong ends instead of hanging.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corvane/http_client.hpp"
#include "corvane/testing/https_peer.hpp"
#include "corvane/websocket.hpp"

namespace corvane::testing {

// One accepted connection as its script sees it.
class WssSession {
 public:
  WssSession(void* ssl, std::string request) : ssl_(ssl), request_(std::move(request)) {}
  // The handshake request as it came, up to and with its empty line.
  const std::string& request() const { return request_; }
  // The request's Sec-WebSocket-Key ("" without one).
  std::string key() const;

  // The 101 answer with the accept value of the key (or `accept` instead).
  void accept(std::optional<std::string> accept = std::nullopt);
  void send_raw(std::string_view bytes);
  // One unmasked frame with the FIN bit as given.
  void send_frame(std::uint8_t opcode, std::string_view payload, bool final_frame = true);
  void send_text(std::string_view text) { send_frame(0x1, text); }
  // A close with no payload, or with a code and a reason.
  void send_close(std::optional<ws::CloseFrame> close = std::nullopt);

  // The client's next frame, unmasked: its opcode and payload; nothing when
  // the client has gone or sent an unmasked frame (then `unmasked` is set).
  struct Frame {
    std::uint8_t opcode = 0;
    std::string payload;
  };
  std::optional<Frame> receive();
  // The next text frame, skipping pongs; nothing as for `receive`.
  std::optional<std::string> receive_text();
  // Ends the relay's side of the stream (TLS close notice, then FIN).
  void end();
  // Reads until the client has gone.
  void wait_for_end();
  bool unmasked = false;

 private:
  bool fill(std::size_t wanted);
  void* ssl_;
  std::string request_;
  std::string buffer_;
};

class WssPeer {
 public:
  using Script = std::function<void(WssSession&)>;

  WssPeer(const TestCa& ca, std::vector<std::string> names);
  ~WssPeer();
  WssPeer(const WssPeer&) = delete;
  WssPeer& operator=(const WssPeer&) = delete;

  // The script of the next connection not yet given one.
  void add_script(Script script);
  http::NetworkSeam seam_for(const std::string& host, std::uint16_t port = 443) const;
  // Each connection's raw handshake request, in arrival order.
  std::vector<std::string> requests() const;

 private:
  void serve(int connection, Script script);

  const std::string ca_file_;
  void* context_;
  mutable std::mutex mutex_;
  std::deque<Script> scripts_;
  std::vector<std::string> requests_;
  // Last: it goes first, with every connection's thread.
  std::optional<LoopbackAcceptor> acceptor_;
};

}  // namespace corvane::testing
