/*
 * Buffers reads from a file descriptor so that text lines and raw byte blocks can be taken from
 * the same stream in turn. Unread bytes lie between begin_ and end_; both readers drain them
 * before they read again, so switching between them loses nothing. Errors carry errno.
 */
#include <gaitctl/line_reader.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gaitctl {

// Overwrites the buffer from its start, so call it only when begin_ equals end_. A result of 0
// means end of stream; a read interrupted by a signal is retried.
std::expected<std::size_t, int> LineReader::fill() {
  for (;;) {
    ssize_t n = ::read(fd_, buffer_, kCapacity);
    if (n >= 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return end_;
    }
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// Appends to out without clearing it and returns the bytes added, newline included. A last byte
// other than a newline means the limit or the end of stream came first; 0 means end of stream, or
// a limit of 0.
std::expected<std::size_t, int> LineReader::read_line(std::string& out, std::size_t limit) {
  std::size_t appended = 0;
  while (appended < limit) {
    if (begin_ == end_) {
      auto got = fill();
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
    }
    const std::size_t room = std::min(end_ - begin_, limit - appended);
    const auto* start = buffer_ + begin_;
    const auto* newline = static_cast<const std::uint8_t*>(std::memchr(start, '\n', room));
    const std::size_t take = newline ? static_cast<std::size_t>(newline - start) + 1 : room;
    out.append(reinterpret_cast<const char*>(start), take);
    begin_ += take;
    appended += take;
    if (newline) break;
  }
  return appended;
}

// Error 0 stands for a stream that ended early; the bytes read until then are already in the
// target.
std::expected<void, int> LineReader::read_exact(std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    if (begin_ == end_ && into.size() - done >= kCapacity) {
      // Large pictures go straight to their buffer.
      ssize_t n = ::read(fd_, into.data() + done, into.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(errno);
      if (n == 0) return std::unexpected(0);
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (begin_ == end_) {
      auto got = fill();
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::unexpected(0);
    }
    const std::size_t take = std::min(end_ - begin_, into.size() - done);
    std::memcpy(into.data() + done, buffer_ + begin_, take);
    begin_ += take;
    done += take;
  }
  return {};
}

}  // namespace gaitctl
