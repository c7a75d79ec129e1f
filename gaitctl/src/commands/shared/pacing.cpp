/*
 * Supplies the real clock and sleep, and computes deadlines that stop at the largest instant.
 */
#include <gaitctl/commands/shared/pacing.hpp>

#include <chrono>
#include <thread>

namespace gaitctl::commands {

Pacing Pacing::real() {
  return {zorl::MonotonicClock::instance(),
          [](zorl::Duration span) { std::this_thread::sleep_for(span); }};
}

zorl::Instant Pacing::deadline_after(std::uint64_t seconds) const {
  const zorl::Instant now = clock.now();
  const auto room =
      std::chrono::duration_cast<std::chrono::seconds>(zorl::Instant::max() - now).count();
  // With 100 seconds of room, 99 is added as it is and 100 or more gives the maximum, so neither
  // the cast nor the sum overflows.
  if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return zorl::Instant::max();
  return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

}  // namespace gaitctl::commands
