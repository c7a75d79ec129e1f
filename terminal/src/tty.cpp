#include "terminal/tty.hpp"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace terminal {

namespace {

zorl::Error system_error(std::string_view what) {
  return zorl::Error(fmt::format("{}: {}", what, std::strerror(errno)));
}

}  // namespace

zorl::Result<Size> terminal_size(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0)
    return std::unexpected(system_error("cannot read the terminal size"));
  return Size{size.ws_col, size.ws_row};
}

zorl::Result<RawMode> RawMode::enter(int fd) {
  RawMode mode;
  mode.fd_ = fd;
  if (tcgetattr(fd, &mode.saved_) != 0)
    return std::unexpected(system_error("cannot read the terminal mode"));
  termios& raw = mode.raw_;
  raw = mode.saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0)
    return std::unexpected(system_error("cannot enter raw mode"));
  return mode;
}

zorl::Result<void> RawMode::leave() const {
  if (tcsetattr(fd_, TCSANOW, &saved_) != 0)
    return std::unexpected(system_error("cannot leave raw mode"));
  return {};
}

void RawMode::restore_from_signal(int output) const {
  int saved_errno = errno;
  tcsetattr(fd_, TCSANOW, &saved_);
  ssize_t ignored = ::write(output, leave_full_screen.data(), leave_full_screen.size());
  (void)ignored;
  errno = saved_errno;
}

void RawMode::reenter_from_signal(int output) const {
  int saved_errno = errno;
  tcsetattr(fd_, TCSANOW, &raw_);
  ssize_t ignored = ::write(output, enter_full_screen.data(), enter_full_screen.size());
  (void)ignored;
  errno = saved_errno;
}

zorl::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error("cannot write to the terminal"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace terminal
