#pragma once
// A pseudo-terminal for test peers that stand in for a device on a serial
// line: the code under test opens `path()` as it would open the UART, and the
// peer serves the other end on a thread of its own.
//
// `path()` is a link of this peer's own to its terminal, gone with the peer:
// the kernel hands a freed terminal number to the next one at once, so code
// that still opens a dead peer's path would otherwise reach another test's
// line. Neither end is inherited by child programs.
//
// `serve` hands every chunk the code under test writes to the peer's handler,
// on the peer's thread. `stop` (also run by the destructor) ends that thread;
// a peer calls it first thing in its own destructor, before the state its
// handler uses goes away. `write` may be called from any thread, `hang_up`
// from any but the handler's; the descriptors may be inspected from any
// thread.
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "testing/temp_folder.hpp"

namespace testing {

class PtyPeer {
 public:
  using Handler = std::function<void(std::span<const std::uint8_t>)>;

  // Raw from the start (no echo, no translation), at `speed` when given.
  // Throws std::runtime_error when the system refuses a terminal.
  explicit PtyPeer(std::optional<speed_t> speed = std::nullopt);
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  void serve(Handler handler);
  void stop();

  // What the code under test opens, e.g. "/tmp/pty-peer-Ab12Cd/line".
  const std::string& path() const { return path_; }
  // The peer's end, or -1 once hung up.
  int master() const { return master_.load(std::memory_order_acquire); }
  // The end the code under test reads: its settings and its input queue.
  int slave() const { return slave_; }

  // Every byte, unless the code under test has gone away or the line is down.
  void write(std::span<const std::uint8_t> bytes) const;
  // Stops serving and closes the peer's end: from now on the code under test
  // finds the line hung up.
  void hang_up();

 private:
  void run(const Handler& handler);

  std::atomic<int> master_{-1};
  int slave_ = -1;
  int stop_pipe_[2] = {-1, -1};
  TempFolder link_dir_{"pty-peer"};
  std::string path_;
  std::thread thread_;
};

}  // namespace testing
