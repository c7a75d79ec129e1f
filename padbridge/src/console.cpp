/*
 * Formats messages into a fixed buffer on the stack and writes them straight to a descriptor,
 * without stdio buffering.
 */
#include "padbridge/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace padbridge {

namespace {
constexpr int kLineSize = 512;
}

void Console::say(const char* format, ...) {
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the length the full text would have had, so a longer message is cut to the
  // 511 characters that fit.
  write_all(line, length < kLineSize ? length : kLineSize - 1);
}

void Console::system_error(const char* prefix) {
  char reason[128];
  // The GNU strerror_r returns its text, which may not be in `reason`.
  const char* text = strerror_r(errno, reason, sizeof reason);
  say("%s: %s\n", prefix, text);
}

// Continues after short writes and signals; on another error the rest of the message is dropped.
void Console::write_all(const char* text, int length) {
  while (length > 0) {
    ssize_t written = ::write(fd_, text, static_cast<std::size_t>(length));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<int>(written);
  }
}

}  // namespace padbridge
