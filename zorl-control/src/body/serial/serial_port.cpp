/*
 * Opens a serial device for exclusive raw use and moves bytes under time limits. The descriptor is
 * non-blocking, so waiting happens in ppoll inside transfer, which serves reads and writes alike.
 * One transfer may end without progress; write_all and read_before repeat it against a fixed
 * deadline, recomputing the time left on each round. A SerialPort owns its descriptor and can be
 * moved.
 */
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

#include <fmt/format.h>

namespace zorl_control::io {

namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

// Conditions that mean "nothing yet"; transfer turns them into an empty result instead of an
// error.
bool is_retry(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// termios takes speed constants rather than plain numbers, so a rate without an entry here is
// refused before the device is opened.
std::optional<speed_t> speed_of(std::uint32_t baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 1000000:
      return B1000000;
    case 2000000:
      return B2000000;
    case 3000000:
      return B3000000;
    case 4000000:
      return B4000000;
    default:
      return std::nullopt;
  }
}

std::expected<void, std::string> make_raw(int fd, speed_t speed) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return std::unexpected(system_text(errno));
  ::cfmakeraw(&tio);
  // Sets 8 data bits, no parity, one stop bit and no flow control in hardware or software. CSIZE
  // must be cleared before CS8 is set, because it masks the whole size field. CLOCAL ignores the
  // modem lines, and CREAD enables the receiver.
  tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // Reads never wait inside the driver; poll does the waiting.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
    return std::unexpected(system_text(errno));
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return std::unexpected(system_text(errno));
  return {};
}

// Zero or negative once the deadline has passed; callers test this before polling, since ppoll
// rejects a negative timeout.
zorl::Duration left_until(zorl::Instant deadline) {
  return deadline - zorl::MonotonicClock::instance().now();
}

}  // namespace

std::expected<SerialPort, std::string> SerialPort::open(const std::string& path,
                                                        std::uint32_t baud) {
  const auto speed = speed_of(baud);
  if (!speed) return std::unexpected(fmt::format("unsupported baud rate {}", baud));
  // O_NOCTTY keeps the device from becoming the controlling terminal, and O_CLOEXEC keeps the
  // descriptor out of programs started by exec.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The kernel answers EBUSY when another opener holds TIOCEXCL, so this gets the same message
    // as a failed lock below.
    if (errno == EBUSY) return std::unexpected("Unable to acquire exclusive lock on serial port");
    return std::unexpected(system_text(errno));
  }
  // From here the object owns the descriptor, so the early returns below close it.
  SerialPort port(fd);
  // TIOCEXCL keeps out later openers that are not root; the advisory lock
  // keeps out every other opener that asks for it, root included.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
    return std::unexpected("Unable to acquire exclusive lock on serial port");
  }
  if (auto raw = make_raw(fd, *speed); !raw) return std::unexpected(raw.error());
  return port;
}

// The source is left with -1, which its destructor treats as nothing to close.
SerialPort::SerialPort(SerialPort&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    // Releases the port held so far, which would otherwise leak when overwritten.
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SerialPort::~SerialPort() {
  close();
}

void SerialPort::close() {
  if (fd_ < 0) return;
  // Exclusivity belongs to this opener only; a device that stays open
  // elsewhere must not keep refusing the next opener after us.
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

// Drops bytes received but not yet read; output still queued is untouched.
std::expected<void, std::string> SerialPort::discard_input() {
  if (::tcflush(fd_, TCIFLUSH) != 0) return std::unexpected(system_text(errno));
  return {};
}

// Three outcomes: an error, an empty optional for a timeout or interruption, or the count moved,
// which may be less than asked.
SerialPort::Transfer SerialPort::transfer(bool reading, std::span<std::uint8_t> buffer,
                                          std::chrono::nanoseconds timeout) {
  pollfd pfd{fd_, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // Split because tv_nsec must stay below one second: 1.5 s becomes 1 s and 500,000,000 ns.
  const timespec wait{static_cast<time_t>(secs.count()),
                      static_cast<long>((timeout - secs).count())};
  const int ready = ::ppoll(&pfd, 1, &wait, nullptr);
  if (ready < 0) {
    if (errno == EINTR) return std::nullopt;
    return std::unexpected(system_text(errno));
  }
  if (ready == 0) return std::nullopt;
  // Readiness also covers hang-up and error events; the call itself then reports them, as an errno
  // or as a count of zero.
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

// Sends everything or fails. After a failure part of the data may already be out, and the count is
// not reported. An empty span succeeds without touching the port.
std::expected<void, std::string> SerialPort::write_all(std::span<const std::uint8_t> bytes,
                                                       zorl::Instant deadline) {
  while (!bytes.empty()) {
    const zorl::Duration left = left_until(deadline);
    if (left <= zorl::Duration::zero()) return std::unexpected("write timed out");
    auto sent = write_some(bytes, left);
    if (!sent) return std::unexpected(sent.error());
    // No progress is not a failure; the next round checks the deadline.
    if (!*sent) continue;
    if (**sent == 0) return std::unexpected("write returned zero");
    bytes = bytes.subspan(**sent);
  }
  return {};
}

// Returns as soon as some bytes arrive, without waiting to fill the buffer. Zero means the
// deadline passed, so a hang-up has to be an error to stay distinct. The buffer must not be empty,
// or a ready line would look hung up.
std::expected<std::size_t, std::string> SerialPort::read_before(std::span<std::uint8_t> into,
                                                                zorl::Instant deadline) {
  for (;;) {
    const zorl::Duration left = left_until(deadline);
    if (left <= zorl::Duration::zero()) return 0;
    auto got = read_some(into, left);
    if (!got) return std::unexpected(got.error());
    if (!*got) continue;
    // Nothing to read from a ready line: the other side hung up.
    if (**got == 0) return std::unexpected("serial line hung up");
    return **got;
  }
}

}  // namespace zorl_control::io
