#include "zorl_control/body/serial/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zorl_control::io {

namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

bool is_retry(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

std::expected<void, std::string> make_raw(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return std::unexpected(system_text(errno));
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // Reads never wait inside the driver; poll does the waiting.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, B1000000) != 0 || ::cfsetospeed(&tio, B1000000) != 0) {
    return std::unexpected(system_text(errno));
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return std::unexpected(system_text(errno));
  return {};
}

}  // namespace

std::expected<SerialPort, std::string> SerialPort::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) return std::unexpected("Unable to acquire exclusive lock on serial port");
    return std::unexpected(system_text(errno));
  }
  SerialPort port(fd);
  // TIOCEXCL keeps out later openers that are not root; the advisory lock
  // keeps out every other opener that asks for it, root included.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
    return std::unexpected("Unable to acquire exclusive lock on serial port");
  }
  if (auto raw = make_raw(fd); !raw) return std::unexpected(raw.error());
  return port;
}

SerialPort::SerialPort(SerialPort&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SerialPort::~SerialPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> SerialPort::discard_input() {
  if (::tcflush(fd_, TCIFLUSH) != 0) return std::unexpected(system_text(errno));
  return {};
}

SerialPort::Transfer SerialPort::transfer(bool reading, std::span<std::uint8_t> buffer,
                                          std::chrono::nanoseconds timeout) {
  pollfd pfd{fd_, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec wait{static_cast<time_t>(secs.count()),
                      static_cast<long>((timeout - secs).count())};
  const int ready = ::ppoll(&pfd, 1, &wait, nullptr);
  if (ready < 0) {
    if (errno == EINTR) return std::nullopt;
    return std::unexpected(system_text(errno));
  }
  if (ready == 0) return std::nullopt;
  const ssize_t n = reading ? ::read(fd_, buffer.data(), buffer.size())
                            : ::write(fd_, buffer.data(), buffer.size());
  if (n < 0) {
    if (is_retry(errno)) return std::nullopt;
    return std::unexpected(system_text(errno));
  }
  return static_cast<std::size_t>(n);
}

SerialPort::Transfer SerialPort::write_some(std::span<const std::uint8_t> bytes,
                                            std::chrono::nanoseconds timeout) {
  // write() only reads the buffer; the cast lets one poll path serve both ways.
  return transfer(false, {const_cast<std::uint8_t*>(bytes.data()), bytes.size()}, timeout);
}

SerialPort::Transfer SerialPort::read_some(std::span<std::uint8_t> into,
                                           std::chrono::nanoseconds timeout) {
  return transfer(true, into, timeout);
}

}  // namespace zorl_control::io
