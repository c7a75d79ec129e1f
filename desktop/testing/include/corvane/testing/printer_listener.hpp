#pragma once
// The listening side of the fake printers on a `LanNamespace`: a socket at
// the LAN's peer address, made inside the namespace, that serves every
// connection on a thread of its own, and a wake pipe that tells every
// thread the printer is going. Going shuts the open connections down and
// joins their threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/testing/lan_namespace.hpp"

namespace corvane::testing {

// The Content-Length of a request head (the name in any case); 0 without one.
std::size_t declared_length(const std::string& head);

class PrinterListener {
 public:
  // Listens at the LAN's peer address and `port`; fails with the system's reason.
  static Result<std::unique_ptr<PrinterListener>> open(LanNamespace& lan, std::uint16_t port);
  // Serves every connection with `serve`, then closes it.
  void run(std::function<void(int connection)> serve);
  ~PrinterListener();
  PrinterListener(const PrinterListener&) = delete;
  PrinterListener& operator=(const PrinterListener&) = delete;

  // Readable once the printer is going.
  int wake() const { return wake_[0]; }
  // Blocks until the printer goes.
  void stay_silent() const;
  bool going() const;

 private:
  PrinterListener(int listener, const int wake[2]) : listener_(listener), wake_{wake[0], wake[1]} {}
  void accept_loop();

  const int listener_;
  const int wake_[2];
  std::mutex mutex_;
  std::vector<int> open_;
  std::function<void(int)> serve_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
