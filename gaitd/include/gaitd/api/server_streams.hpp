#pragma once
// The pieces of the robot-state stream that do not touch a socket: the
// period asked for by `robot.subscribe` and the rule that thins the stream
// to it. One per subscription, owned by its connection's task.
#include <zorl/clock.hpp>

#include <cstdint>
#include <optional>

namespace gaitd {

// 1/hz seconds with nanosecond resolution; none for none or 0 (every state).
std::optional<zorl::Duration> subscribe_period(std::optional<std::uint32_t> hz);

// Forwards a state when none was forwarded yet or at least the period has
// passed since the last one forwarded; the first state goes at once.
class StateThinning {
 public:
  explicit StateThinning(std::optional<zorl::Duration> period) : period_(period) {}

  // True when the state received at `now` is to be forwarded; it then
  // becomes the last one forwarded.
  bool admit(zorl::Instant now);

 private:
  std::optional<zorl::Duration> period_;
  std::optional<zorl::Instant> last_forwarded_;
};

}  // namespace gaitd
