#pragma once
// One TCP stream to the simulator: a write half and a buffered read half (a
// clone of the same socket). Every wait is bounded by 200 ms: the connect,
// each write and each read, so a hung simulator delays one call and never
// stops the loop. Dropping the connection closes both halves and discards
// whatever was buffered.
//
// Owned and used by the control thread only; no locks.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zorl/error.hpp"
#include "zorl_control/body/bus_error.hpp"

namespace zorl_control::sim {

inline constexpr std::chrono::milliseconds IO_TIMEOUT{200};

class SimConnection {
 public:
  // Resolves `addr` (host:port, a bracketed IPv6 host allowed) afresh, takes
  // the first address and connects to it. Fails with `Port` carrying `addr`.
  static io::BusResult<SimConnection> open(const std::string& addr);

  SimConnection(SimConnection&& other) noexcept;
  SimConnection& operator=(SimConnection&& other) noexcept;
  SimConnection(const SimConnection&) = delete;
  SimConnection& operator=(const SimConnection&) = delete;
  ~SimConnection();

  // The whole line, or the socket's error text.
  zorl::Result<void> send(std::string_view line);
  // One line with its line feed (or what came before the end of the stream);
  // none when the stream ended before any byte. A time-out is an error.
  zorl::Result<std::optional<std::string>> receive_line();

 private:
  SimConnection(int write_fd, int read_fd) : write_fd_(write_fd), read_fd_(read_fd) {}
  void close();

  static constexpr std::size_t BUFFER_SIZE = 8192;

  int write_fd_ = -1;
  int read_fd_ = -1;
  std::string buffer_;  // received and not yet handed out
};

}  // namespace zorl_control::sim
