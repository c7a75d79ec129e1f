#pragma once
// One connection's socket as its task sees it: request lines framed as the
// bytes arrive (through an 8,192-byte read buffer), a wait for whichever
// comes first of the socket turning readable and the connection's wake-up
// notifier getting a permit, whole writes, and the random first pick among
// sources that are ready together.
//
// Owned by the connection's task and used on its thread only. Reads are tried
// without waiting and waits are for readiness only, so a request that is
// there already is read and answered without a trip through the event loop,
// and giving up a wait for the notifier never loses bytes. A write that fits
// the socket's buffer is sent at once too. After a run of such reads or
// writes the connection lets the worker's other connections run.
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "gaitd/api/server_line_framer.hpp"
#include "zorl/clock.hpp"
#include "zorl/error.hpp"
#include "zorl/notifier.hpp"

namespace gaitd {

// What the client sent next.
enum class Input { line, end, invalid_utf8, failed };

class ConnectionIo {
 public:
  using Socket = asio::local::stream_protocol::socket;

  ConnectionIo(Socket socket, std::size_t max_line);

  Socket& socket() { return socket_; }
  // Puts the socket in non-blocking mode; fails with the system's text.
  zorl::Result<void> start();

  // The next input, without waiting; none when nothing complete has come
  // yet, or when this turn's reads are used up. It stays the next input
  // until `consume_input`.
  std::optional<Input> poll_input();
  void consume_input() { input_.reset(); }
  // The line of an Input::line.
  const LineFramer::Line& line() const { return framer_.line(); }
  // The error of an Input::invalid_utf8 or Input::failed.
  zorl::Error input_error() const;

  // The connection's wake-up notifier, made on first use; fails when no
  // descriptor is left.
  zorl::Result<std::shared_ptr<zorl::Notifier>> wake();
  // Until the socket is readable or the notifier, once made, has a permit,
  // which it then takes; after a turn's reads, until the worker's other
  // tasks ran.
  asio::awaitable<void> wait_for_anything();

  // The whole text, or the write error's text.
  asio::awaitable<zorl::Result<void>> write(const std::string& text);
  // The whole of `blocks` within `limit`; past it fails with `too_slow`.
  asio::awaitable<zorl::Result<void>> write_within(std::span<const asio::const_buffer> blocks,
                                                   zorl::Duration limit, const char* too_slow);

  // Which of `ready_count` ready sources to serve first: at random among
  // them, so that none starves the others.
  std::size_t pick(std::size_t ready_count);

 private:
  void take_read(asio::error_code error, std::size_t n);
  // Counts a write that completed at once; true after a run of them, when
  // the worker's other connections are to run.
  bool burst_ended();

  Socket socket_;
  std::array<char, 8192> buffer_{};
  std::string_view unread_;
  bool end_of_input_ = false;
  std::string read_error_;
  LineFramer framer_;
  std::optional<Input> input_;

  std::shared_ptr<zorl::Notifier> wake_;
  std::optional<asio::posix::stream_descriptor> wake_descriptor_;
  std::minstd_rand rng_;
  static constexpr int kReadsPerTurn = 16;
  int reads_without_wait_ = 0;
  int writes_without_yield_ = 0;
};

}  // namespace gaitd
