/*
 * Implements the client side of a WebSocket over TLS. connect opens the stream, sends the upgrade
 * request and checks the answer; bytes that arrive behind the answer's head stay in buffer_ as the
 * start of the first frames. receive takes whole frames from that buffer, joins fragments into
 * messages and answers pings and closes itself. Outgoing traffic passes through send_frame, which
 * masks it, and close_sent_ stops texts and pongs once a close frame has been started.
 */
#include "corvane/websocket.hpp"

#include <openssl/sha.h>

#include <array>
#include <vector>

#include "corvane/ascii.hpp"
#include "corvane/base64.hpp"
#include "corvane/random.hpp"
#include "corvane/utf8.hpp"
#include "descriptor_wait.hpp"

namespace corvane::ws {

using namespace net::detail;
using net::Ending;
using net::StreamResult;

namespace {

constexpr std::uint8_t op_continuation = 0x0;
constexpr std::uint8_t op_text = 0x1;
constexpr std::uint8_t op_binary = 0x2;
// Opcodes from here up are control frames; receive tells them from data frames with one comparison
// against this value.
constexpr std::uint8_t op_close = 0x8;
constexpr std::uint8_t op_ping = 0x9;
constexpr std::uint8_t op_pong = 0xA;
constexpr std::size_t answer_head_limit = 16'384;
// Close codes of the protocol that fail a connection.
constexpr std::uint16_t close_protocol_error = 1002;
constexpr std::uint16_t close_invalid_data = 1007;

// A code a peer may send: the protocol's defined ones (not those reserved
// for local use: 1004, 1005, 1006, 1015), or one for libraries and
// applications (3000 to 4999).
bool sendable_close_code(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

bool same_words(std::string_view a, std::string_view b) {
  return ascii::lower(a) == ascii::lower(b);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::unexpected<net::StreamError> refused(std::string text) {
  return ended(Ending::failed, std::move(text));
}

// Rounds up so that a remainder under a millisecond becomes 1 and not 0. A deadline already past
// gives 0, never a negative wait.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds{0},
                  std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
}

// The value of `name` in an answer's head; nothing when absent or repeated.
std::optional<std::string> header_value(std::string_view head, std::string_view name) {
  std::optional<std::string> found;
  std::size_t count = 0;
  // Starting at the first line break skips the status line. Each round reads the text between two
  // breaks, and a line without a colon, such as the empty one at the end, is passed over.
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    const auto line = head.substr(start, end == std::string_view::npos ? head.npos : end - start);
    at = end;
    const auto colon = line.find(':');
    if (colon == line.npos || !same_words(line.substr(0, colon), name)) continue;
    ++count;
    found = std::string(trimmed(line.substr(colon + 1)));
  }
  // A repeated header is treated like an absent one, so connect refuses an answer with two accept
  // values instead of choosing between them.
  return count == 1 ? found : std::nullopt;
}

// Compares whole comma-separated items without regard to case: "keep-alive, Upgrade" holds
// "upgrade", but "upgrades" does not.
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (same_words(trimmed(list.substr(0, comma)), token)) return true;
    if (comma == list.npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

Result<std::string> fresh_key() {
  std::array<std::uint8_t, 16> nonce{};
  if (auto made = random_bytes(nonce); !made) return std::unexpected(made.error());
  return base64::encode(nonce);
}

}  // namespace

// Computes the answer a server must give to `key`: the key and the protocol's fixed identifier are
// joined, hashed with SHA-1 and written in base64. connect compares it with the server's header to
// know that its own request was understood.
std::string accept_value(std::string_view key) {
  const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest.data());
  return base64::encode(digest);
}

StreamResult<std::unique_ptr<Client>> Client::connect(const Url& url, const ConnectOptions& options,
                                                      net::Signals cancels) {
  // Taken before the first network step, so TLS, the request and the answer share what the
  // connection leaves of options.limit instead of each getting the full time.
  const auto deadline = Clock::now() + options.limit;
  if (url.scheme != "wss" || !url.host) return refused("not a wss address");
  const std::uint16_t port = url.port.value_or(443);
  auto stream = net::NetStream::connect(*url.host, port, options.limit, cancels, options.seam);
  if (!stream) return std::unexpected(stream.error());
  if (auto secured = (*stream)->start_tls(
          {.server_name = *url.host, .verify = true, .extra_ca_file = options.seam.extra_ca_file},
          left_until(deadline), cancels);
      !secured)
    return std::unexpected(secured.error());
  const auto key = fresh_key();
  if (!key) return refused(key.error().text);
  std::string host = *url.host;
  // The port is named only when the address gave one; the default 443 is left out of the Host
  // header.
  if (url.port) host += ":" + std::to_string(*url.port);
  const std::string request = "GET " + url.path + " HTTP/1.1\r\nHost: " + host +
                              "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                              *key + "\r\n\r\n";
  if (auto sent = (*stream)->write(request, left_until(deadline), cancels); !sent)
    return std::unexpected(sent.error());

  // Created before the answer is checked because read_more and buffer_ belong to the client. A
  // refusal below destroys it, and the stream with it.
  std::unique_ptr<Client> client(new Client(std::move(*stream), options));
  std::size_t head_end = std::string::npos;
  while ((head_end = client->buffer_.find("\r\n\r\n")) == std::string::npos) {
    // Tested only while the end of the head has not been found, so frames that arrive together
    // with a short head do not count against the limit.
    if (client->buffer_.size() > answer_head_limit) return refused("handshake answer too long");
    auto more = client->read_more(cancels, deadline);
    if (!more) return std::unexpected(more.error());
    if (!*more) return refused("the relay closed during the handshake");
  }
  // Keeps the line break of the last header but not the blank line. The erase then drops all four
  // end bytes, leaving buffer_ at the first byte of the first frame.
  const std::string head = client->buffer_.substr(0, head_end + 2);
  client->buffer_.erase(0, head_end + 4);
  const auto status_end = head.find("\r\n");
  const std::string_view status_line(head.data(), status_end);
  if (!status_line.starts_with("HTTP/1.1 101")) return refused("handshake refused");
  const auto upgrade = header_value(head, "Upgrade");
  const auto connection = header_value(head, "Connection");
  const auto accept = header_value(head, "Sec-WebSocket-Accept");
  // Upgrade and Connection are compared without regard to case, but the accept value must match
  // exactly, since base64 is case-sensitive.
  if (!upgrade || !same_words(*upgrade, "websocket") || !connection ||
      !has_token(*connection, "upgrade") || !accept || *accept != accept_value(*key))
    return refused("handshake answer not valid");
  return client;
}

// Appends what one read brings to buffer_. True means bytes arrived, false that the stream has
// ended, and an error covers the rest; callers must look again for a complete head or frame, as a
// read can stop anywhere.
StreamResult<bool> Client::read_more(net::Signals cancels,
                                     std::optional<Clock::time_point> deadline) {
  std::array<char, 16'384> chunk{};
  const auto got = stream_->read(chunk, cancels, deadline);
  if (!got) return std::unexpected(got.error());
  buffer_.append(chunk.data(), *got);
  return *got > 0;
}

// Sends the payload as one unfragmented frame, which is why it must fit both the frame and the
// message limit. The header, mask and masked payload are built in one string and written together.
StreamResult<void> Client::send_frame(std::uint8_t opcode, std::string_view payload,
                                      std::chrono::milliseconds limit, net::Signals cancels) {
  if (payload.size() > limits_.frame || payload.size() > limits_.message)
    return refused("message over the limit");
  // The protocol requires client frames to be masked with a fresh, unpredictable key, so a failure
  // of the random source stops the send.
  std::array<std::uint8_t, 4> mask{};
  if (auto made = random_bytes(mask); !made) return refused(made.error().text);
  std::string frame;
  // The header is at most 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>(0x80 | opcode));
  const std::uint64_t size = payload.size();
  // Lengths up to 125 fit in the second byte. 126 announces two length bytes and 127 eight,
  // highest byte first: 300 is sent as 126, 0x01, 0x2C. The 0x80 in that byte says a mask follows.
  if (size < 126) {
    frame.push_back(static_cast<char>(0x80 | size));
  } else if (size <= 0xFFFF) {
    frame.push_back(static_cast<char>(0x80 | 126));
    for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  }
  frame.append(reinterpret_cast<const char*>(mask.data()), mask.size());
  for (std::size_t i = 0; i < payload.size(); ++i)
    frame.push_back(static_cast<char>(payload[i] ^ static_cast<char>(mask[i % 4])));
  return stream_->write(frame, limit, cancels);
}

StreamResult<void> Client::send_text(std::string_view text, std::chrono::milliseconds limit,
                                     net::Signals cancels) {
  if (close_sent_) return refused("the connection is closing");
  return send_frame(op_text, text, limit, cancels);
}

// Starts the closing handshake, or completes it when receive calls this for the peer's close. A
// second call succeeds without sending anything.
StreamResult<void> Client::close(std::uint16_t code, std::string_view reason,
                                 net::Signals cancels) {
  if (close_sent_) return {};
  // Set before the write, so a close that fails on the way is not tried again and no text can
  // follow it.
  close_sent_ = true;
  // The code goes highest byte first: 1000 becomes 0x03 0xE8. With these two bytes, 123 of reason
  // reach the 125 a control frame may carry.
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  payload.append(reason.substr(0, 123));
  return send_frame(op_close, payload, control_limit_, cancels);
}

// Tells the peer why with a close frame, then returns the local error. The result of the close is
// dropped because the connection has failed either way.
std::unexpected<net::StreamError> Client::fail_connection(std::uint16_t code,
                                                          net::Signals cancels) {
  (void)close(code, "", cancels);
  return refused(code == close_invalid_data ? "text not UTF-8" : "close code not valid");
}

// Returns the next complete message, ping, pong or close, or nullopt when the stream ends between
// messages. A frame is removed from buffer_ only once it is whole, so bytes of a partial one
// survive a read that fails and are used by the next call.
StreamResult<std::optional<Message>> Client::receive(net::Signals cancels,
                                                     std::optional<Clock::time_point> deadline) {
  while (true) {
    // One whole frame in the buffer, or read more.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.data());
    std::size_t head = 2;
    std::uint64_t size = 0;
    bool complete = false;
    if (buffer_.size() >= 2) {
      if (bytes[1] & 0x80) return refused("masked frame from the server");
      if (bytes[0] & 0x70) return refused("reserved bits set");
      size = bytes[1] & 0x7F;
      // Seven bits hold lengths up to 125; 126 means the real length is in the next 2 bytes, 127
      // in the next 8.
      const std::size_t extra = size == 126 ? 2 : size == 127 ? 8 : 0;
      if (buffer_.size() >= 2 + extra) {
        if (extra > 0) {
          size = 0;
          for (std::size_t i = 0; i < extra; ++i) size = (size << 8) | bytes[2 + i];
        }
        head += extra;
        // Checked as soon as the length is known, before waiting for the payload, so the buffer is
        // not filled towards a size that would be refused anyway.
        if (size > limits_.frame) return refused("frame over the limit");
        complete = buffer_.size() >= head + size;
      }
    }
    if (!complete) {
      auto more = read_more(cancels, deadline);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        // An end is orderly only with no partial frame buffered and no fragmented message open.
        if (!buffer_.empty() || fragmented_kind_) return refused("the stream ended inside a frame");
        return std::nullopt;
      }
      // Starts over from the header, since the append may have moved the buffer that `bytes`
      // points into.
      continue;
    }
    // Both header fields are copied out before the erase below shifts the buffer.
    const bool final_frame = (bytes[0] & 0x80) != 0;
    const std::uint8_t opcode = bytes[0] & 0x0F;
    std::string payload = buffer_.substr(head, size);
    buffer_.erase(0, head + size);

    // Control frames may arrive between the fragments of a message. This branch leaves fragments_
    // and fragmented_kind_ alone, so the message continues on the next call.
    if (opcode >= op_close) {
      if (!final_frame || size > 125) return refused("control frame not valid");
      if (opcode == op_ping) {
        // The pong carries the ping's own payload, and is left out once a close was sent, as
        // nothing may follow that frame.
        if (!close_sent_)
          if (auto sent = send_frame(op_pong, payload, control_limit_, cancels); !sent)
            return std::unexpected(sent.error());
        return Message{.kind = Kind::ping, .data = std::move(payload)};
      }
      if (opcode == op_pong) return Message{.kind = Kind::pong, .data = std::move(payload)};
      if (opcode != op_close) return refused("unknown opcode");
      // A close payload is either empty or starts with a two-byte code, so a single byte cannot be
      // read.
      if (payload.size() == 1) return refused("close payload not valid");
      Message closing{.kind = Kind::close};
      // Used for the reply when the peer gave no code; closing.close then stays unset, so the
      // caller can tell the difference.
      std::uint16_t code = 1000;
      if (payload.size() >= 2) {
        code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                          static_cast<std::uint8_t>(payload[1]));
        if (!sendable_close_code(code)) return fail_connection(close_protocol_error, cancels);
        if (!utf8::valid(std::string_view(payload).substr(2)))
          return fail_connection(close_invalid_data, cancels);
        closing.close = CloseFrame{code, payload.substr(2)};
      }
      (void)close(code, "", cancels);
      return closing;
    }
    if (opcode != op_continuation && opcode != op_text && opcode != op_binary)
      return refused("unknown opcode");
    // A continuation needs an open message, and a new text or binary frame needs none open. Text
    // without the final bit, then a continuation, passes; two text starts in a row are refused.
    if ((opcode == op_continuation) != fragmented_kind_.has_value())
      return refused("fragments out of order");
    // Tested before the append, so fragments that each fit the frame limit cannot together outgrow
    // the message limit.
    if (fragments_.size() + payload.size() > limits_.message)
      return refused("message over the limit");
    if (opcode != op_continuation) fragmented_kind_ = opcode == op_text ? Kind::text : Kind::binary;
    fragments_ += payload;
    if (!final_frame) continue;
    // Validated only when the message is complete, because a fragment may end in the middle of a
    // character.
    if (*fragmented_kind_ == Kind::text && !utf8::valid(fragments_))
      return fail_connection(close_invalid_data, cancels);
    Message message{.kind = *fragmented_kind_, .data = std::move(fragments_)};
    // A moved-from string has no guaranteed content, so it is emptied before the next message's
    // limit check relies on its size.
    fragments_.clear();
    fragmented_kind_.reset();
    return message;
  }
}

}  // namespace corvane::ws
