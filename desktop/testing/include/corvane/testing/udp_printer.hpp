#pragma once
// A printer's UDP side on the test LAN of a `LanNamespace`: it takes each
// question datagram at the LAN's `peer_address` and a port, and answers the
// asker as its handler says. Before the answer it can send a stray datagram
// from two wrong senders: another port of the printer's address, and the
// LAN's other address (`host_address`).
//
// Threads: the printer serves on a thread of its own; the handler runs
// there. Records are copies.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/testing/lan_namespace.hpp"

namespace corvane::testing {

struct UdpReply {
  std::optional<std::string> answer;  // nothing: the printer stays silent
  std::string stray{};                // sent first from both wrong senders, unless empty
};

class UdpPrinter {
 public:
  using Handler = std::function<UdpReply(const std::string& question)>;

  // Fails with the system's reason.
  static Result<std::unique_ptr<UdpPrinter>> start(LanNamespace& lan, std::uint16_t port,
                                                   Handler handler);
  ~UdpPrinter();
  UdpPrinter(const UdpPrinter&) = delete;
  UdpPrinter& operator=(const UdpPrinter&) = delete;

  // The questions in arrival order; each is recorded before it is answered.
  std::vector<std::string> questions() const;

 private:
  explicit UdpPrinter(Handler handler) : handler_(std::move(handler)) {}
  void serve();

  Handler handler_;
  int own_ = -1, other_port_ = -1, other_address_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<std::string> questions_;
  std::thread thread_;
};

}  // namespace corvane::testing
