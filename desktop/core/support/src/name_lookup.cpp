#include "name_lookup.hpp"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace corvane::net::detail {
namespace {

struct Lookup {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<Address> found;
};

void take_answer(void* argument, int status, int, ares_addrinfo* result) {
  auto& lookup = *static_cast<Lookup*>(argument);
  lookup.done = true;
  lookup.status = status;
  for (auto* node = result ? result->nodes : nullptr; node; node = node->ai_next) {
    if (node->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.socket, node->ai_addr, node->ai_addrlen);
    address.length = static_cast<socklen_t>(node->ai_addrlen);
    lookup.found.push_back(address);
  }
  if (result) ares_freeaddrinfo(result);
}

template <class Socket>
Address address_of(const Socket& socket) {
  Address address;
  std::memcpy(&address.socket, &socket, sizeof socket);
  address.length = sizeof socket;
  return address;
}

std::optional<Address> literal(const std::string& host, std::uint16_t port) {
  if (sockaddr_in v4{}; inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return address_of(v4);
  }
  if (sockaddr_in6 v6{}; inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return address_of(v6);
  }
  return std::nullopt;
}

struct ChannelFree {
  void operator()(ares_channel channel) const { ares_destroy(channel); }
};
using Channel = std::unique_ptr<std::remove_pointer_t<ares_channel>, ChannelFree>;

}  // namespace

StreamResult<std::vector<Address>> look_up(const std::string& host, std::uint16_t port,
                                           Signals cancels, Clock::time_point deadline,
                                           const std::string& name_servers) {
  if (auto address = literal(host, port)) return std::vector<Address>{*address};
  static const int initialised = ares_library_init(ARES_LIB_INIT_ALL);
  if (initialised != ARES_SUCCESS) return ended(Ending::failed, ares_strerror(initialised));
  // Outlives the channel, whose end still answers a lookup left open.
  Lookup lookup;
  ares_channel made = nullptr;
  if (const int status = ares_init(&made); status != ARES_SUCCESS)
    return ended(Ending::failed, ares_strerror(status));
  const Channel channel(made);
  if (!name_servers.empty())
    if (const int status = ares_set_servers_ports_csv(channel.get(), name_servers.c_str());
        status != ARES_SUCCESS)
      return ended(Ending::failed, ares_strerror(status));

  std::vector<pollfd> wakes;
  for (const auto* cancel : cancels) {
    const auto wake = cancel->wake_descriptor();
    if (!wake) return ended(Ending::failed, wake.error().text);
    wakes.push_back({*wake, POLLIN, 0});
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // CARES_HOSTS, when set, names the hosts file (the tests' own names).
  hints.ai_flags = ARES_AI_ENVHOSTS;
  const std::string service = std::to_string(port);
  ares_getaddrinfo(channel.get(), host.c_str(), service.c_str(), &hints, take_answer, &lookup);
  while (!lookup.done) {
    if (any_cancelled(cancels)) return ended(Ending::cancelled, "cancelled");
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ended(Ending::timed_out, "timed out");
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel.get(), sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events) fds.push_back({sockets[i], events, 0});
    }
    const std::size_t resolver_fds = fds.size();
    fds.insert(fds.end(), wakes.begin(), wakes.end());
    timeval most{static_cast<time_t>(left.count() / 1000),
                 static_cast<suseconds_t>(left.count() % 1000 * 1000)};
    timeval room{};
    // The sooner of the limit and the resolver's next retry.
    const timeval* wait = ares_timeout(channel.get(), &most, &room);
    const int timeout = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) return system_failure(errno);
    bool served = false;
    for (std::size_t i = 0; i < resolver_fds; ++i) {
      if (fds[i].revents == 0) continue;
      served = true;
      const bool readable = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
      const bool writable = fds[i].revents & (POLLOUT | POLLERR | POLLHUP);
      ares_process_fd(channel.get(), readable ? fds[i].fd : ARES_SOCKET_BAD,
                      writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
    // Nothing came: the resolver's own time-outs and retries.
    if (!served) ares_process_fd(channel.get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }
  if (lookup.status != ARES_SUCCESS || lookup.found.empty())
    return ended(Ending::failed, "cannot resolve " + host);
  return lookup.found;
}

}  // namespace corvane::net::detail
