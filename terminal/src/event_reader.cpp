/*
 * Turns the bytes of a terminal into events, at most one per call. Unread bytes gather in pending_
 * until they decode to whole keys, and decoded keys queue in keys_, which is emptied in order
 * before the terminal is read again. The size is compared on each call, ahead of the keys.
 */
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "terminal/events.hpp"

namespace terminal {

namespace {

// How long the rest of an escape sequence may take to follow its Esc.
constexpr std::chrono::milliseconds sequence_gap{30};

}  // namespace

EventReader::EventReader(int fd) : fd_(fd) {}

zorl::Result<bool> EventReader::fill(std::chrono::milliseconds wait) {
  pollfd watch{fd_, POLLIN, 0};
  int ready = ::poll(&watch, 1, static_cast<int>(wait.count()));
  if (ready < 0) {
    // An interrupting signal counts as nothing having arrived, not as a failure.
    if (errno == EINTR) return false;
    return zorl::fail(fmt::format("cannot poll the terminal: {}", std::strerror(errno)));
  }
  if (ready == 0) return false;
  char bytes[1024];
  ssize_t n = ::read(fd_, bytes, sizeof bytes);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return false;
    return zorl::fail(fmt::format("cannot read the terminal: {}", std::strerror(errno)));
  }
  if (n == 0) return zorl::fail("the terminal closed");
  pending_.append(bytes, static_cast<std::size_t>(n));
  return true;
}

zorl::Result<std::optional<Event>> EventReader::poll(std::chrono::milliseconds wait) {
  auto size = terminal_size(fd_);
  if (!size) return std::unexpected(size.error());
  // The first call only records the size. Keys already queued stay there while a resize is
  // reported.
  if (size_ && *size_ != *size) {
    size_ = *size;
    return Event{Resized{*size}};
  }
  size_ = *size;
  if (keys_.empty()) {
    auto filled = fill(wait);
    if (!filled) return std::unexpected(filled.error());
    Decoded decoded = decode_keys(pending_, false);
    // A lone Esc may be the key itself or the start of an arrow key. If nothing follows within the
    // gap, decoding is final and it becomes Escape; otherwise all pending bytes are decoded again.
    if (decoded.used < pending_.size()) {
      // An unfinished sequence: its rest follows at once or never.
      auto more = fill(sequence_gap);
      if (!more) return std::unexpected(more.error());
      decoded = decode_keys(pending_, !*more);
    }
    pending_.erase(0, decoded.used);
    keys_.insert(keys_.end(), decoded.keys.begin(), decoded.keys.end());
  }
  if (keys_.empty()) return std::nullopt;
  Key key = keys_.front();
  keys_.erase(keys_.begin());
  return Event{key};
}

}  // namespace terminal
