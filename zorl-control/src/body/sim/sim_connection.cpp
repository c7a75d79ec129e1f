/*
 * Provides a line-based TCP client connection with a time limit on connecting, sending and
 * receiving. open resolves the address, connects and hands two descriptors for the same socket to
 * the object, one for writing and one for reading. Incoming bytes collect in a buffer until a
 * newline completes a line, and what follows it waits there for the next call. The object owns
 * both descriptors and passes them on when moved.
 */
#include "zorl_control/body/sim/sim_connection.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace zorl_control::sim {

namespace {

std::string system_text(int error) {
  return std::strerror(error);
}

struct HostPort {
  std::string host;
  std::string port;
};

// Splits at the last colon, so the colons inside a bracketed IPv6 host survive; "[h]:70" gives "h"
// and "70". A missing colon or an empty port is refused, while an empty host passes through to the
// resolver.
std::optional<HostPort> split_addr(std::string_view addr) {
  const auto colon = addr.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == addr.size()) return std::nullopt;
  std::string_view host = addr.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return HostPort{std::string(host), std::string(addr.substr(colon + 1))};
}

struct AddrInfoFree {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// Owns a descriptor until it is handed on.
struct Fd {
  // -1 means nothing is owned; release leaves that value behind so the destructor does not close a
  // descriptor that was handed on.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

void set_timeout(int fd, int option) {
  timeval tv{};
  // The whole limit goes into tv_usec, which the kernel accepts only below one second, so
  // IO_TIMEOUT has to stay under that.
  tv.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(IO_TIMEOUT).count();
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// A non-blocking connect waited for with poll, so the time-out is ours.
std::optional<std::string> connect_within(int fd, const addrinfo& to) {
  // The original flags are put back after a successful connect, since the receive and send
  // time-outs set later act on blocking calls. On failure they are not, as the caller closes the
  // socket.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, to.ai_addr, to.ai_addrlen) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect; other errors are final.
    if (errno != EINPROGRESS) return system_text(errno);
    pollfd waiting{fd, POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(IO_TIMEOUT.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return system_text(errno);
    if (ready == 0) return system_text(ETIMEDOUT);
    // Writability only says that the attempt has ended. SO_ERROR tells whether it succeeded, with
    // 0 for success.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return system_text(errno);
    if (error != 0) return system_text(error);
  }
  ::fcntl(fd, F_SETFL, flags);
  return std::nullopt;
}

}  // namespace

io::BusResult<SimConnection> SimConnection::open(const std::string& addr) {
  auto port_failure = [&](std::string source) {
    return std::unexpected(io::BusError::port(addr, std::move(source)));
  };
  const auto parts = split_addr(addr);
  if (!parts) return port_failure("invalid socket address");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be a number; service names are not looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(parts->host.c_str(), parts->port.c_str(), &hints, &found);
      error != 0) {
    // For EAI_SYSTEM the real cause is in errno; the other codes have their own texts.
    return port_failure(error == EAI_SYSTEM ? system_text(errno) : ::gai_strerror(error));
  }
  // Takes ownership before the next return, and has to outlive first, which points into the list.
  const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  if (!found) return port_failure("resolved to no address");
  // Only the first resolved address is tried; if it refuses, the others are not attempted.
  const addrinfo& first = *found;

  Fd socket_fd{::socket(first.ai_family, first.ai_socktype | SOCK_CLOEXEC, first.ai_protocol)};
  if (socket_fd.fd < 0) return port_failure(system_text(errno));
  if (auto failed = connect_within(socket_fd.fd, first)) return port_failure(std::move(*failed));
  // Small request lines must leave at once; the settings are best effort.
  const int on = 1;
  ::setsockopt(socket_fd.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Socket options belong to the socket, not the descriptor, so the duplicate made below shares
  // both limits.
  set_timeout(socket_fd.fd, SO_RCVTIMEO);
  set_timeout(socket_fd.fd, SO_SNDTIMEO);
  Fd reading{::fcntl(socket_fd.fd, F_DUPFD_CLOEXEC, 0)};
  if (reading.fd < 0) return port_failure(system_text(errno));
  // Both descriptors are released only here, so each earlier return closes what was opened.
  return SimConnection(socket_fd.release(), reading.release());
}

SimConnection::SimConnection(SimConnection&& other) noexcept
    : write_fd_(std::exchange(other.write_fd_, -1)),
      read_fd_(std::exchange(other.read_fd_, -1)),
      buffer_(std::move(other.buffer_)) {}

SimConnection& SimConnection::operator=(SimConnection&& other) noexcept {
  if (this != &other) {
    close();
    write_fd_ = std::exchange(other.write_fd_, -1);
    read_fd_ = std::exchange(other.read_fd_, -1);
    // The buffered bytes move along with the descriptors; without them the start of a
    // half-received line would be lost.
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

SimConnection::~SimConnection() {
  close();
}

// May be called repeatedly. Buffered input is dropped too, as it belongs to the old stream.
void SimConnection::close() {
  if (write_fd_ >= 0) ::close(std::exchange(write_fd_, -1));
  if (read_fd_ >= 0) ::close(std::exchange(read_fd_, -1));
  buffer_.clear();
}

// Sends the text as given, adding no newline. The kernel may take part of it, so the loop goes on
// with the rest; a failure can therefore leave a partial line sent. An expired send time-out comes
// back as an error.
zorl::Result<void> SimConnection::send(std::string_view line) {
  while (!line.empty()) {
    // No SIGPIPE from a simulator that went away: the error comes back here.
    const ssize_t sent = ::send(write_fd_, line.data(), line.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return zorl::fail(system_text(errno));
    }
    line.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

// The returned line keeps its newline. An empty optional means the peer closed with nothing
// pending, while an expired receive time-out is an error and leaves the bytes gathered so far in
// the buffer.
zorl::Result<std::optional<std::string>> SimConnection::receive_line() {
  std::array<char, BUFFER_SIZE> chunk;  // filled by recv only
  for (;;) {
    // The buffer is searched before recv, because one read may bring several lines: "a\nb" returns
    // "a\n" at once and keeps "b". Waiting first could stall on data already here.
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end + 1);
      buffer_.erase(0, end + 1);
      return line;
    }
    const ssize_t got = ::recv(read_fd_, chunk.data(), chunk.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return zorl::fail(system_text(errno));
    }
    if (got == 0) {
      if (buffer_.empty()) return std::optional<std::string>{};
      // A last line without a newline is still delivered; the emptied buffer makes the next call
      // report the close.
      return std::optional<std::string>(std::exchange(buffer_, {}));
    }
    buffer_.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace zorl_control::sim
