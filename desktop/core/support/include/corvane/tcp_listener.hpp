#pragma once
// A TCP listener on one local IPv4 address with a port the system picks.
// Its waits race cancel signals through `poll` with the failures of
// `NetStream`; accepted connections are `NetStream`s of their own.
//
// Threads: one at a time; each accepted stream goes its own way.

#include <cstdint>
#include <memory>
#include <string>

#include "corvane/net_stream.hpp"

namespace corvane::net {

class TcpListener {
 public:
  // Listens on `address` (dotted IPv4) with `backlog` waiting connections.
  static StreamResult<std::unique_ptr<TcpListener>> open(const std::string& address, int backlog);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t port() const { return port_; }

  struct Accepted {
    std::unique_ptr<NetStream> stream;
    std::string peer;  // dotted IPv4
  };
  // The next connection, once one comes; a failed accept is the system's error.
  StreamResult<Accepted> accept(Signals cancels);

 private:
  TcpListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_;
  std::uint16_t port_;
};

}  // namespace corvane::net
