#include "zorl/clock.hpp"

namespace zorl {

const MonotonicClock& MonotonicClock::instance() {
  static const MonotonicClock clock;
  return clock;
}

}  // namespace zorl
