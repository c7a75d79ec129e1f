#pragma once
// A printer's side of a file pull: one plain TCP connection on which a test
// writes raw request bytes and reads back exactly what the server sent.
// Connections are made from inside a `LanNamespace` (the printer's address)
// or from the test's own side of the pair (the host address).
//
// Threads: one at a time. Every wait gives up after 30 s, a guard against a
// hang rather than a measurement.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/testing/lan_namespace.hpp"

namespace corvane::testing {

class RawHttpClient {
 public:
  // From the LAN's peer address; `receive_buffer` > 0 shrinks the socket's
  // receive buffer, so a server that is not read from soon has to wait.
  static Result<std::unique_ptr<RawHttpClient>> from_lan(LanNamespace& lan, const std::string& host,
                                                         std::uint16_t port,
                                                         int receive_buffer = 0);
  // From the test's own namespace.
  static Result<std::unique_ptr<RawHttpClient>> from_here(const std::string& host,
                                                          std::uint16_t port);
  ~RawHttpClient();
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  // Every byte; false when the server took no more (it may have closed).
  bool send(std::string_view bytes);
  // Ends the sending side: the server reads the end of the stream.
  void end_sending();
  // `count` bytes, fewer only when the connection ended first.
  std::string receive(std::size_t count);
  // Everything until the server ends the connection; a reset ends it too.
  std::string receive_all();
  // The same, keeping only the count (for pulls too large to hold).
  std::uint64_t drain();

 private:
  explicit RawHttpClient(int fd) : fd_(fd) {}
  int fd_;
};

// One request on a new connection from the LAN and everything answered
// until the server closed; "" when no connection could be made.
std::string lan_exchange(LanNamespace& lan, const std::string& host, std::uint16_t port,
                         std::string_view request);

}  // namespace corvane::testing
