/*
 * Closes an owned descriptor at most once, and writes whole buffers despite short or interrupted
 * writes.
 */
#include "zorl/owned_fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace zorl {

void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// On false, part of the bytes may already have been written.
bool write_all(int fd, const void* bytes, std::size_t size) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t wrote = ::write(fd, next, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    next += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace zorl
