/*
 * Receives uploads on a PrinterListener and answers them from a prepared list, the first request
 * on a connection with the first reply, the second with the second. Each reply names the moment it
 * is sent: after the head, after a number of body bytes, or after the whole request. Its follow-up
 * decides whether reading goes on, the connection falls silent, or it is reset. Bytes and
 * connection counts from all connections are gathered under one mutex.
 */
#include "corvane/testing/lan_upload_receiver.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "corvane/testing/printer_listener.hpp"
#include "corvane/write_all.hpp"

namespace corvane::testing {
namespace {

// Where one request of a connection stands.
struct RequestProgress {
  std::optional<std::size_t> head_length;  // once "\r\n\r\n" arrived
  std::size_t body_length = 0;
  bool answered = false;
};

}  // namespace

Result<std::unique_ptr<UploadReceiver>> UploadReceiver::start(LanNamespace& lan, std::uint16_t port,
                                                              std::vector<UploadReply> replies) {
  auto listener = PrinterListener::open(lan, port);
  if (!listener) return std::unexpected(listener.error());
  std::unique_ptr<UploadReceiver> receiver(new UploadReceiver(std::move(replies)));
  receiver->listener_ = std::move(*listener);
  receiver->listener_->run([raw = receiver.get()](int connection) { raw->serve(connection); });
  return receiver;
}

UploadReceiver::UploadReceiver(std::vector<UploadReply> replies) : replies_(std::move(replies)) {}

UploadReceiver::~UploadReceiver() = default;

std::string UploadReceiver::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t UploadReceiver::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::size_t UploadReceiver::ended_by_uploader() const {
  std::lock_guard lock(mutex_);
  return ended_by_uploader_;
}

// `index` and `current` are local, so each new connection starts again at the first reply.
void UploadReceiver::serve(int connection) {
  using When = UploadReply::When;
  using Then = UploadReply::Then;
  {
    std::lock_guard lock(mutex_);
    ++connections_;
  }
  std::size_t index = 0;  // of the request under way
  std::string current;    // its bytes so far, and any of the next
  RequestProgress request;
  // Answers the request under way when `moment` is its reply's; false when
  // the connection is done with.
  const auto answer_at = [&](When moment) {
    // True here means "nothing to do, read on". `answered` holds each request to one reply however
    // often its moment is tested, and requests beyond the list are read without an answer.
    if (index >= replies_.size() || request.answered || replies_[index].when != moment) return true;
    request.answered = true;
    const UploadReply& reply = replies_[index];
    if (!write_all(connection, reply.bytes)) return false;
    if (reply.then == Then::hold) listener_->stay_silent();
    if (reply.then == Then::close) {
      // Reset, not ended: whatever the uploader still sends fails at once.
      const linger abrupt{1, 0};
      setsockopt(connection, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    }
    // After a hold or a close the caller returns from serve(), so nothing further is read.
    return reply.then == Then::read_on;
  };
  char buffer[16384];
  while (true) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {listener_->wake(), POLLIN, 0}};
    // Being woken by the listener returns without counting, so ended_by_uploader_ leaves out
    // connections the test side stopped.
    if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const ssize_t got = read(connection, buffer, sizeof buffer);
    // Zero is an orderly end and a negative value an error such as a reset; both count as ended by
    // the uploader.
    if (got <= 0) {
      std::lock_guard lock(mutex_);
      ++ended_by_uploader_;
      return;
    }
    {
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(got));
    }
    current.append(buffer, static_cast<std::size_t>(got));
    // One read may hold part of a request or several at once, so this repeats until more bytes are
    // needed.
    while (true) {
      if (!request.head_length) {
        const auto end = current.find("\r\n\r\n");
        if (end == std::string::npos) break;
        request.head_length = end + 4;
        request.body_length = declared_length(current.substr(0, end + 2));
        if (!answer_at(When::after_head)) return;
      }
      // May exceed body_length, because bytes of a following request can already be in `current`.
      const std::size_t body_in = current.size() - *request.head_length;
      // With body_bytes at 1000 the reply goes out at the first read that brings the body to 1000
      // or more. At 0 it goes out as soon as the head is complete.
      if (index < replies_.size() && body_in >= replies_[index].body_bytes &&
          !answer_at(When::after_body_bytes))
        return;
      if (body_in < request.body_length) break;
      if (!answer_at(When::after_request)) return;
      // Keeps what belongs to the next request: of 120 bytes with a head of 84 and a body of 10,
      // the last 26 stay.
      current.erase(0, *request.head_length + request.body_length);
      request = {};
      ++index;
    }
  }
}

}  // namespace corvane::testing
