#pragma once
// A private LAN for tests of the printer bridge: a network namespace, held by
// a thread of its own, joined to the test's namespace by a veth pair. The
// test side has `host_address`, the far side `peer_address`, both in a /24
// of 10.0.0.0/8 picked from the process id, so parallel tests do not meet.
// Needs CAP_NET_ADMIN (CI runs as root); nothing is named under /run.
// Everything goes with the object: the pair, the namespace, its thread.
// `create` returns once the pair carries traffic both ways.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "corvane/error.hpp"

namespace corvane::testing {

class LanNamespace {
 public:
  // Fails with the reason, "not permitted" when the process may not do it.
  static Result<std::unique_ptr<LanNamespace>> create();
  ~LanNamespace();

  const std::string& host_address() const { return host_address_; }
  const std::string& peer_address() const { return peer_address_; }
  // Runs `work` inside the namespace and gives its result; sockets it opens
  // stay in the namespace wherever they are used afterwards.
  int run(const std::function<int()>& work);

 private:
  LanNamespace() = default;
  void serve();
  // Waits until a datagram crosses the pair each way (a while at most).
  bool carries_traffic();

  std::string host_link_, peer_link_, host_address_, peer_address_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> work_;
  bool stop_ = false;
  int thread_id_ = 0;
  int unshared_ = -1;  // errno of unshare, 0 on success
};

}  // namespace corvane::testing
