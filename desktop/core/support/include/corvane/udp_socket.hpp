#pragma once
// A UDP socket bound to 0.0.0.0 with a port the system picks and connected
// to one peer, so that only that address and port's datagrams arrive (the
// system drops the others). Each wait races cancel signals and a deadline
// through `poll`, with the failures of `NetStream`: a cancel, the deadline,
// or the network's own error.
//
// Threads: one at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "corvane/net_stream.hpp"

namespace corvane::net {

class UdpSocket {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // `address` is a dotted IPv4 address.
  static StreamResult<std::unique_ptr<UdpSocket>> connect(const std::string& address,
                                                          std::uint16_t port);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // `bytes` as one datagram; one that goes out shorter is a failure.
  StreamResult<void> send(std::string_view bytes, Deadline deadline, Signals cancels);
  // The next datagram's length; bytes past `buffer.size()` are cut off, so a
  // buffer one byte longer than the largest answer tells a longer one apart.
  StreamResult<std::size_t> receive(std::span<char> buffer, Deadline deadline, Signals cancels);
  // The local address the system chose toward the peer, as text (dotted IPv4).
  StreamResult<std::string> local_address() const;

 private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace corvane::net
