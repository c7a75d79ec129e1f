#pragma once
// The pieces of the robot-state stream that do not touch a socket: the
// period asked for by `robot.subscribe` and the rule that thins the stream
// to it. One per subscription, owned by its connection's task.
#include <zorl/clock.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

namespace gaitd {

// 1/hz seconds with nanosecond resolution; none for none or 0 (every state).
std::optional<zorl::Duration> subscribe_period(std::optional<std::uint32_t> hz);

// Forwards a state when none was forwarded yet or at least the period has
// passed since the last one forwarded; the first state goes at once.
//
// The publisher asks `worth_waking` before it wakes the connection, so that a
// state the rate drops wakes nobody: a 1 Hz subscriber is woken about once a
// second, whatever the publishing rate. `admit` runs on the connection's
// thread only; `worth_waking` on any thread.
class StateThinning {
 public:
  explicit StateThinning(std::optional<zorl::Duration> period) : period_(period) {}

  // True when the state of instant `at` is to be forwarded; it then becomes
  // the last one forwarded.
  bool admit(zorl::Instant at);
  // Whether `admit` would now forward a state of instant `at`.
  bool worth_waking(zorl::Instant at) const {
    return at.time_since_epoch().count() >= due_.load(std::memory_order_acquire);
  }

 private:
  std::optional<zorl::Duration> period_;
  std::optional<zorl::Instant> last_forwarded_;
  // The earliest instant worth forwarding; it only grows, so a publisher
  // that reads it late wakes once too often, never once too few.
  std::atomic<zorl::Duration::rep> due_{std::numeric_limits<zorl::Duration::rep>::min()};
};

}  // namespace gaitd
