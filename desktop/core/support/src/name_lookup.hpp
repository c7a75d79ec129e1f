#pragma once
// The addresses of a host for a TCP connection: an IPv4 or IPv6 address as
// written, or a name looked up for both families through c-ares (the hosts
// file, or the one CARES_HOSTS names, then the system's name servers, as
// the system's resolver configuration orders them), its wait raced against cancel
// signals and a deadline. Private to the support library; any thread, one
// lookup per call.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "descriptor_wait.hpp"

namespace corvane::net::detail {

struct Address {
  sockaddr_storage socket{};
  socklen_t length = 0;
};

// In the resolver's order (none is dropped); fails with "cannot resolve "
// and the host when there is none. `name_servers` ("address:port", comma
// separated) replaces the system's name servers when not empty.
StreamResult<std::vector<Address>> look_up(const std::string& host, std::uint16_t port,
                                           Signals cancels, Clock::time_point deadline,
                                           const std::string& name_servers = {});

}  // namespace corvane::net::detail
