#pragma once
// The accepting side of the test servers on 127.0.0.1: a listener at a port
// the system picks, whose own thread accepts each connection and runs what
// `on_accept` makes of it on a thread of its own. `on_accept` runs on the
// accepting thread, in arrival order; what it returns owns the connection
// and closes it. Ending stops accepting and joins every thread, so serving
// must end when the client goes.

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace corvane::testing {

// Accepts on `listener` until `wake` turns readable, handing each new
// connection to `accepted` on the calling thread.
void accept_until_woken(int listener, int wake, const std::function<void(int connection)>& accepted);

class LoopbackAcceptor {
 public:
  using OnAccept = std::function<std::function<void()>(int connection)>;

  explicit LoopbackAcceptor(OnAccept on_accept);
  ~LoopbackAcceptor();
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void accept_loop();

  OnAccept on_accept_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
