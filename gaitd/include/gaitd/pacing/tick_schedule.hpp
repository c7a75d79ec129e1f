#pragma once
// The timing policy of the control loop and of the native bus's service
// modes, in one place.
//
// Ticks fall on absolute deadlines first + k·period, so lateness never
// accumulates. After an overrun the boundaries already passed are skipped and
// the next tick is the first boundary after the present: never a burst of
// back-to-back ticks to catch up. Each schedule has one owning thread.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "zorl/clock.hpp"

namespace gaitd::control {

// How the loop waits; a test drives it by stepping a manual clock.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void sleep_until(zorl::Instant deadline) = 0;
};

// Sleeps the calling thread until the deadline on CLOCK_MONOTONIC (the
// steady clock's), as an absolute time, so a late wake-up never shifts the
// next one; a signal that interrupts the sleep does not end it early.
class ThreadWaiter final : public Waiter {
 public:
  void sleep_until(zorl::Instant deadline) override;
};

// Moves a manual clock forward to the deadline instead of sleeping.
class ManualWaiter final : public Waiter {
 public:
  explicit ManualWaiter(zorl::ManualClock& clock) : clock_(clock) {}
  void sleep_until(zorl::Instant deadline) override;

 private:
  zorl::ManualClock& clock_;
};

// How often a long wait looks at the stop flag.
inline constexpr zorl::Duration STOP_CHECK = std::chrono::milliseconds(50);

// Waits `span` in slices of STOP_CHECK; false as soon as `stop` is seen set,
// so a stopping daemon never sits out a whole wait.
bool wait_unless_stopped(const std::atomic<bool>& stop, const zorl::Clock& clock, Waiter& waiter,
                         zorl::Duration span);

class TickSchedule {
 public:
  // The first tick is due at `first`.
  TickSchedule(zorl::Instant first, zorl::Duration period) : due_(first), period_(period) {}

  zorl::Instant due() const { return due_; }
  zorl::Duration period() const { return period_; }

  // Moves past the tick just run, at `now`: to the next boundary, or, when
  // that has already passed, to the first boundary after `now`. Returns the
  // number of boundaries skipped.
  std::uint64_t advance(zorl::Instant now);

 private:
  zorl::Instant due_;
  zorl::Duration period_;
};

}  // namespace gaitd::control
