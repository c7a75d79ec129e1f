/*
 * Writes the whole view to a descriptor, continuing after short or interrupted writes; false can
 * mean that part was already written.
 */
#include "corvane/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace corvane {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace corvane
