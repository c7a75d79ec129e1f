#pragma once
// The buffered reader of one daemon connection: every reply, notification and
// snapshot byte goes through its 8,192-byte buffer, so bytes read ahead are
// never lost between a line and the bytes after it.
//
// Blocking reads on the descriptor it is given (which it does not own);
// interrupted reads are resumed; a time-out set on the socket shows as
// EAGAIN. One owner thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace gaitctl {

class LineReader {
 public:
  static constexpr std::size_t kCapacity = 8192;

  explicit LineReader(int fd) : fd_(fd) {}

  // Appends bytes up to and including the next "\n" (or up to the end of the
  // stream, or until `limit` bytes were appended) to `out`. Gives the number
  // appended (0 at the end of the stream) or the system's error number.
  std::expected<std::size_t, int> read_line(std::string& out, std::size_t limit = SIZE_MAX);
  // Fills all of `into`: the buffered bytes first, then from the descriptor.
  // Fails with the error number, or 0 when the stream ends first.
  std::expected<void, int> read_exact(std::span<std::uint8_t> into);

  int fd() const { return fd_; }

 private:
  std::expected<std::size_t, int> fill();

  int fd_;
  std::uint8_t buffer_[kCapacity];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace gaitctl
