/*
 * Sends and receives plain bytes over a TCP connection, so a test decides exactly what goes on the
 * wire. The factories connect from inside the LAN's namespace or from the test's own side, and the
 * object then owns the descriptor. Sending and receiving wait with poll() first, so a silent peer
 * ends a call instead of hanging the test.
 */
#include "corvane/testing/raw_http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::testing {
namespace {

// Limit on each wait for the socket, not on a whole call: a peer that keeps sending a little can
// hold receive() far longer.
constexpr int guard_ms = 30'000;

// A connected descriptor, or -errno.
int connected(const std::string& host, std::uint16_t port, int receive_buffer) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) return -EINVAL;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  // Set before connect(), because TCP settles its window scaling in the handshake.
  if (receive_buffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    const int error = errno;
    close(fd);
    return -error;
  }
  return fd;
}

}  // namespace

Result<std::unique_ptr<RawHttpClient>> RawHttpClient::from_lan(LanNamespace& lan,
                                                               const std::string& host,
                                                               std::uint16_t port,
                                                               int receive_buffer) {
  const int fd = lan.run([&] { return connected(host, port, receive_buffer); });
  if (fd < 0) return fail(std::strerror(-fd));
  return std::unique_ptr<RawHttpClient>(new RawHttpClient(fd));
}

Result<std::unique_ptr<RawHttpClient>> RawHttpClient::from_here(const std::string& host,
                                                                std::uint16_t port) {
  const int fd = connected(host, port, 0);
  if (fd < 0) return fail(std::strerror(-fd));
  return std::unique_ptr<RawHttpClient>(new RawHttpClient(fd));
}

RawHttpClient::~RawHttpClient() {
  close(fd_);
}

bool RawHttpClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd ready{fd_, POLLOUT, 0};
    if (poll(&ready, 1, guard_ms) != 1) return false;
    // The kernel may take only part of the bytes; the rest goes round again. MSG_NOSIGNAL turns a
    // closed peer into a false result instead of SIGPIPE.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawHttpClient::end_sending() {
  shutdown(fd_, SHUT_WR);
}

std::string RawHttpClient::receive(std::size_t count) {
  std::string got;
  char buffer[65536];
  while (got.size() < count) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, guard_ms) != 1) break;
    // Asks for no more than is still wanted, so later bytes stay in the socket for the next call.
    // With 70000 wanted and 65536 already here, it asks for 4464.
    const ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string RawHttpClient::receive_all() {
  return receive(std::string::npos);
}

std::uint64_t RawHttpClient::drain() {
  std::uint64_t count = 0;
  char buffer[65536];
  while (true) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, guard_ms) != 1) return count;
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return count;
    count += static_cast<std::uint64_t>(n);
  }
}

std::string lan_exchange(LanNamespace& lan, const std::string& host, std::uint16_t port,
                         std::string_view request) {
  auto client = RawHttpClient::from_lan(lan, host, port);
  // A failed connection and a peer that answers nothing both give an empty string.
  if (!client) return "";
  (*client)->send(request);
  return (*client)->receive_all();
}

}  // namespace corvane::testing
