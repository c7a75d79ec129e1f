/*
 * Listens on an IPv4 address at a port the kernel picks, and hands out each accepted connection as
 * a NetStream with the peer's address.
 */
#include "corvane/tcp_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor_wait.hpp"

namespace corvane::net {

using namespace detail;

StreamResult<std::unique_ptr<TcpListener>> TcpListener::open(const std::string& address,
                                                             int backlog) {
  // sin_port stays 0, which makes the kernel choose a free port; getsockname reads it back for
  // port_.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1)
    return ended(Ending::failed, "not an IPv4 address: " + address);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_failure(errno);
  // Owns the descriptor from here on, so the failure return below closes it; errno is read before
  // that happens.
  std::unique_ptr<TcpListener> made(new TcpListener(fd, 0));
  socklen_t length = sizeof at;
  if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
    return system_failure(errno);
  made->port_ = ntohs(at.sin_port);
  return made;
}

TcpListener::~TcpListener() {
  close(fd_);
}

// Waits for a connection with no deadline, so only a cancel or an error ends it without one. The
// listening socket is non-blocking, so losing a connection to another waiter leads back to the
// wait instead of blocking in accept4.
StreamResult<TcpListener::Accepted> TcpListener::accept(Signals cancels) {
  while (true) {
    if (auto ready = wait_for(fd_, POLLIN, cancels, std::nullopt); !ready)
      return std::unexpected(ready.error());
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int fd =
        accept4(fd_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      // The stream takes the descriptor at once and closes it when dropped. `peer` stays empty if
      // the address cannot be written as IPv4.
      Accepted accepted{std::unique_ptr<NetStream>(new NetStream(fd)), {}};
      char text[INET_ADDRSTRLEN] = {};
      if (from.sin_family == AF_INET && inet_ntop(AF_INET, &from.sin_addr, text, sizeof text))
        accepted.peer = text;
      return accepted;
    }
    // Another waiter took it, or the peer gave up before it was taken.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
      continue;
    return system_failure(errno);
  }
}

}  // namespace corvane::net
