/*
 * Plays the server end of WebSocket connections over TLS, driven by scripts. The acceptor gives
 * each arriving connection the next queued script, and serve() does the TLS handshake, reads the
 * request head, records it and runs the script on a WssSession. The session writes frames straight
 * out but reads through buffer_, which can hold bytes of later frames between calls. The mutex
 * guards the script queue and the recorded requests.
 */
#include "corvane/testing/wss_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace corvane::testing {

std::string WssSession::key() const {
  const std::string name = "\r\nSec-WebSocket-Key: ";
  const auto at = request_.find(name);
  if (at == std::string::npos) return {};
  const auto start = at + name.size();
  return request_.substr(start, request_.find("\r\n", start) - start);
}

// A given value replaces the one computed from the client's key, so a script can answer with a
// wrong one.
void WssSession::accept(std::optional<std::string> accept) {
  send_raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept.value_or(ws::accept_value(key())) + "\r\n\r\n");
}

void WssSession::send_raw(std::string_view bytes) {
  if (!bytes.empty()) SSL_write(static_cast<SSL*>(ssl_), bytes.data(), static_cast<int>(bytes.size()));
}

void WssSession::send_frame(std::uint8_t opcode, std::string_view payload, bool final_frame) {
  std::string frame{static_cast<char>((final_frame ? 0x80 : 0) | opcode)};
  // Lengths below 126 fit in the second byte; 126 and 127 there announce two or eight more bytes,
  // highest first. A payload of 300 bytes gives 126, 0x01, 0x2C.
  const std::uint64_t size = payload.size();
  if (size < 126) {
    frame.push_back(static_cast<char>(size));
  } else if (size <= 0xFFFF) {
    frame.push_back(126);
    for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  } else {
    frame.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  }
  frame.append(payload);
  send_raw(frame);
}

void WssSession::send_close(std::optional<ws::CloseFrame> close) {
  std::string payload;
  if (close) {
    // Highest byte first: 1000 becomes 0x03, 0xE8.
    payload = {static_cast<char>(close->code >> 8), static_cast<char>(close->code & 0xFF)};
    payload += close->reason;
  }
  send_frame(0x8, payload);
}

bool WssSession::fill(std::size_t wanted) {
  char chunk[16384];
  while (buffer_.size() < wanted) {
    const int got = SSL_read(static_cast<SSL*>(ssl_), chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

std::optional<WssSession::Frame> WssSession::receive() {
  if (!fill(2)) return std::nullopt;
  const auto byte = [this](std::size_t at) { return static_cast<std::uint8_t>(buffer_[at]); };
  if ((byte(1) & 0x80) == 0) {
    unmasked = true;
    return std::nullopt;
  }
  std::uint64_t size = byte(1) & 0x7F;
  const std::size_t extra = size == 126 ? 2 : size == 127 ? 8 : 0;
  if (!fill(2 + extra + 4)) return std::nullopt;
  if (extra > 0) {
    size = 0;
    for (std::size_t i = 0; i < extra; ++i) size = (size << 8) | byte(2 + i);
  }
  // The last 4 bytes of the head are the mask. A second byte of 0xFE followed by 0x01, 0x00 makes
  // size 256 and head 8.
  const std::size_t head = 2 + extra + 4;
  if (!fill(head + size)) return std::nullopt;
  Frame frame{static_cast<std::uint8_t>(byte(0) & 0x0F), buffer_.substr(head, size)};
  for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= buffer_[2 + extra + i % 4];
  // Only this frame goes; bytes read past it start the next one.
  buffer_.erase(0, head + size);
  return frame;
}

std::optional<std::string> WssSession::receive_text() {
  // Pongs are skipped; any other frame that is not text ends the wait and is consumed.
  while (auto frame = receive())
    if (frame->opcode == 0x1) return frame->payload;
    else if (frame->opcode != 0xA) return std::nullopt;
  return std::nullopt;
}

void WssSession::end() {
  SSL_shutdown(static_cast<SSL*>(ssl_));
  // Closes the sending side alone, so the client's last frames can still be read.
  shutdown(SSL_get_fd(static_cast<SSL*>(ssl_)), SHUT_WR);
}

// Asking for one byte more than is buffered forces a read, so this returns only on end of stream,
// an error or the receive timeout.
void WssSession::wait_for_end() {
  while (fill(buffer_.size() + 1)) buffer_.clear();
}

WssPeer::WssPeer(const TestCa& ca, std::vector<std::string> names)
    : ca_file_(ca.ca_file().string()), context_(tls_server_context(ca, names)) {
  acceptor_.emplace([this](int connection) -> std::function<void()> {
    // Scripts go to connections in the order they arrive.
    Script script;
    {
      std::lock_guard lock(mutex_);
      if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
      }
    }
    return [this, connection, script = std::move(script)] { serve(connection, script); };
  });
}

WssPeer::~WssPeer() {
  // The acceptor goes first, because serve() makes its TLS sessions from the context freed next.
  acceptor_.reset();
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void WssPeer::add_script(Script script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

http::NetworkSeam WssPeer::seam_for(const std::string& host, std::uint16_t port) const {
  return {{{host, port, "127.0.0.1", acceptor_->port()}}, ca_file_};
}

std::vector<std::string> WssPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void WssPeer::serve(int connection, Script script) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, connection);
  timeval patience{30, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  // A connection that found no script queued is closed without a handshake.
  if (script && SSL_accept(ssl) == 1) {
    std::string received;
    char chunk[4096];
    std::size_t end = std::string::npos;
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
      const int got = SSL_read(ssl, chunk, sizeof chunk);
      if (got <= 0) break;
      received.append(chunk, static_cast<std::size_t>(got));
    }
    if (end != std::string::npos) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(received.substr(0, end + 4));
      }
      WssSession session(ssl, received.substr(0, end + 4));
      script(session);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
  close(connection);
}

}  // namespace corvane::testing
