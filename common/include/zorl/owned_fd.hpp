#pragma once
// A file descriptor closed with its owner, and a write that finishes.
// Any thread; one owner at a time.
#include <cstddef>
#include <utility>

namespace zorl {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor now (errors ignored); empty afterwards.
  void reset();

 private:
  int fd_ = -1;
};

// Writes all of `bytes`, retrying short writes and interruptions; false on
// any failure (a closed pipe included when SIGPIPE is blocked or ignored).
bool write_all(int fd, const void* bytes, std::size_t size);

}  // namespace zorl
