/*
 * Keeps the control tick on a fixed grid and provides the waits between ticks. Deadlines are
 * absolute, so time lost in one tick does not shift the later ones.
 */
#include "gaitd/pacing/tick_schedule.hpp"

#include <time.h>

#include <cerrno>

namespace gaitd::control {

void ThreadWaiter::sleep_until(zorl::Instant deadline) {
  const auto ns = deadline.time_since_epoch().count();
  const timespec at{.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                    .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
  // An interrupted sleep resumes towards the same absolute deadline, so signals add no delay.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

void ManualWaiter::sleep_until(zorl::Instant deadline) {
  if (clock_.now() < deadline) clock_.set(deadline);
}

bool wait_unless_stopped(const std::atomic<bool>& stop, const zorl::Clock& clock, Waiter& waiter,
                         zorl::Duration span) {
  const zorl::Instant until = clock.now() + span;
  // Sleeps in slices of at most STOP_CHECK, so a stop is noticed before a long span ends. The
  // waiter must move the same clock forward, or the loop would not finish.
  for (zorl::Instant now = clock.now(); now < until; now = clock.now()) {
    if (stop.load()) return false;
    waiter.sleep_until(std::min(until, now + STOP_CHECK));
  }
  return !stop.load();
}

std::uint64_t TickSchedule::advance(zorl::Instant now) {
  zorl::Instant next = due_ + period_;
  std::uint64_t skipped = 0;
  if (next <= now) {
    // Whole periods between the tick just due and now, then one more.
    const auto behind = static_cast<std::uint64_t>((now - due_) / period_);
    // Due at 100 with period 20 and now 165: behind is 3 (120, 140, 160), and the next tick is
    // 180.
    skipped = behind;
    next = due_ + period_ * static_cast<std::int64_t>(behind + 1);
  }
  due_ = next;
  return skipped;
}

}  // namespace gaitd::control
