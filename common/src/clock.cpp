/*
 * Converts millisecond counts to Duration, clamping those too large for it, and hands out one
 * shared monotonic clock.
 */
#include "zorl/clock.hpp"

namespace zorl {

Duration saturating_ms(std::uint64_t ms) {
  constexpr auto max_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max()).count());
  // Compared in milliseconds, because converting first could already overflow.
  if (ms > max_ms) return Duration::max();
  return std::chrono::milliseconds(ms);
}

const MonotonicClock& MonotonicClock::instance() {
  static const MonotonicClock clock;
  return clock;
}

}  // namespace zorl
