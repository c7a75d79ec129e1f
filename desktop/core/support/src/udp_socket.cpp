/*
 * Exchanges datagrams with one fixed IPv4 peer over a non-blocking socket. connect fixes the peer,
 * after which send and receive need no address and wait, when they must, under the caller's
 * deadline and cancels.
 */
#include "corvane/udp_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor_wait.hpp"

namespace corvane::net {

using namespace detail;

StreamResult<std::unique_ptr<UdpSocket>> UdpSocket::connect(const std::string& address,
                                                            std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
    return ended(Ending::failed, "not an IPv4 address: " + address);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_failure(errno);
  // Takes ownership before bind and connect, so a failure of either closes the descriptor.
  std::unique_ptr<UdpSocket> made(new UdpSocket(fd));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // Connecting a UDP socket sends nothing: it sets the destination, limits what is received to
  // that peer and lets the kernel pick the local address that local_address reports.
  if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return system_failure(errno);
  return made;
}

UdpSocket::~UdpSocket() {
  close(fd_);
}

// Sends the bytes as one datagram; empty input sends an empty one. It tries before waiting, hence
// the cancel check of its own.
StreamResult<void> UdpSocket::send(std::string_view bytes, Deadline deadline, Signals cancels) {
  while (true) {
    if (any_cancelled(cancels)) return ended(Ending::cancelled, "cancelled");
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      // The rest of a datagram cannot follow in a second send as it could on a stream, so a short
      // count is a failure.
      if (static_cast<std::size_t>(sent) != bytes.size())
        return ended(Ending::failed, "the datagram went out in part");
      return {};
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return system_failure(errno);
    if (auto ready = wait_for(fd_, POLLOUT, cancels, deadline); !ready)
      return std::unexpected(ready.error());
  }
}

// Returns one datagram per call. 0 is an empty datagram, not an end of stream, and whatever
// exceeds the buffer is lost.
StreamResult<std::size_t> UdpSocket::receive(std::span<char> buffer, Deadline deadline,
                                             Signals cancels) {
  while (true) {
    if (auto ready = wait_for(fd_, POLLIN, cancels, deadline); !ready)
      return std::unexpected(ready.error());
    const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    // Readiness can prove false, for instance when another reader took the datagram first, so
    // EAGAIN goes back to waiting.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return system_failure(errno);
  }
}

// Gives the address alone, without the port.
StreamResult<std::string> UdpSocket::local_address() const {
  sockaddr_in at{};
  socklen_t length = sizeof at;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
    return system_failure(errno);
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &at.sin_addr, text, sizeof text)) return system_failure(errno);
  return std::string(text);
}

}  // namespace corvane::net
