/*
 * Owns a serial port descriptor and moves bytes through it under absolute deadlines. open takes
 * exclusive hold of the port and switches it to raw mode before handing out a SerialLine. The
 * descriptor is non-blocking, so reads and writes first wait in wait_ready and then transfer
 * whatever the port accepts or has. Errors travel as text, while a read that runs out of time is
 * an ordinary result of zero bytes.
 */
#include "zorl_control/body/dynamixel/dynamixel_serial.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace zorl_control::dynamixel {

namespace {

// Reads errno, so it has to be called before another system call can overwrite it.
std::string system_text() {
  return std::strerror(errno);
}

// termios takes speed constants rather than plain numbers, so a rate outside this list is refused
// before the port is opened.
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
  if (::tcgetattr(fd, &tio) != 0) return std::unexpected(system_text());
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  // CSIZE was cleared above because CS8 only sets bits within that mask. CLOCAL ignores the modem
  // control lines.
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // With both at zero a read never waits inside the driver; wait_ready does the waiting.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
    return std::unexpected(system_text());
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return std::unexpected(system_text());
  return {};
}

bool is_retry(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Waits until the descriptor is ready or the deadline passes (false).
std::expected<bool, std::string> wait_ready(int fd, short events, zorl::Instant deadline) {
  for (;;) {
    // Recomputed on each pass, so an interrupted wait resumes with the time that is left rather
    // than the full span.
    const auto left = deadline - zorl::MonotonicClock::instance().now();
    if (left <= zorl::Duration::zero()) return false;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    // The remainder's count is used as nanoseconds, so the duration must tick in them: 1.25 s left
    // gives 1 and 250000000.
    const timespec wait{static_cast<time_t>(secs.count()),
                        static_cast<long>((left - secs).count())};
    pollfd pfd{fd, events, 0};
    const int ready = ::ppoll(&pfd, 1, &wait, nullptr);
    // ppoll also reports errors and hang-ups this way, so true does not promise data or room; the
    // read or write that follows finds out.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return std::unexpected(system_text());
  }
}

}  // namespace

std::expected<SerialLine, std::string> SerialLine::open(const std::string& path,
                                                        std::uint32_t baud) {
  const auto speed = speed_of(baud);
  if (!speed) return std::unexpected(fmt::format("unsupported baud rate {}", baud));
  // O_NOCTTY keeps the port from becoming the process's controlling terminal. O_CLOEXEC keeps
  // programs started later from inheriting the descriptor and with it the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) return std::unexpected("Unable to acquire exclusive lock on serial port");
    return std::unexpected(system_text());
  }
  // From here the object owns fd, so the failing returns below close it through the destructor.
  SerialLine line(fd);
  // flock only stops openers that also ask for the lock, while TIOCEXCL makes later open calls
  // fail with EBUSY, the case handled above. The second is tried only once the first succeeds.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
    return std::unexpected("Unable to acquire exclusive lock on serial port");
  }
  if (auto raw = make_raw(fd, *speed); !raw) return std::unexpected(raw.error());
  return line;
}

// The source is left with -1, which close treats as nothing to do, so the descriptor is closed
// once.
SerialLine::SerialLine(SerialLine&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SerialLine& SerialLine::operator=(SerialLine&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SerialLine::~SerialLine() {
  close();
}

void SerialLine::close() {
  if (fd_ < 0) return;
  // Exclusivity belongs to this opener only; a device that stays open
  // elsewhere must not keep refusing the next opener after us.
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

// Drops bytes received but not yet read; output is untouched.
std::expected<void, std::string> SerialLine::discard_input() {
  if (::tcflush(fd_, TCIFLUSH) != 0) return std::unexpected(system_text());
  return {};
}

std::expected<void, std::string> SerialLine::write_all(std::span<const std::uint8_t> bytes,
                                                       zorl::Instant deadline) {
  while (!bytes.empty()) {
    auto ready = wait_ready(fd_, POLLOUT, deadline);
    if (!ready) return std::unexpected(ready.error());
    // Unlike in read_some, running out of time is an error here, and part of the bytes may already
    // have gone out.
    if (!*ready) return std::unexpected("write timed out");
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (is_retry(errno)) continue;
      return std::unexpected(system_text());
    }
    if (n == 0) return std::unexpected("write returned zero");
    // A write may take only part of the data; the loop goes on with the rest under the same
    // deadline.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Returns as soon as some bytes are there, without filling the buffer. The buffer must not be
// empty, since a read of zero bytes would be reported as a hang-up.
std::expected<std::size_t, std::string> SerialLine::read_some(std::span<std::uint8_t> into,
                                                              zorl::Instant deadline) {
  for (;;) {
    auto ready = wait_ready(fd_, POLLIN, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return 0;
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && !is_retry(errno)) return std::unexpected(system_text());
    // Nothing to read from a ready line: the other side hung up.
    if (n == 0) return std::unexpected("serial line hung up");
  }
}

}  // namespace zorl_control::dynamixel
