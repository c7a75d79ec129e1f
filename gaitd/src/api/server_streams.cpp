/*
 * Turns a requested rate into a period and drops states that arrive sooner than that.
 */
#include "gaitd/api/server_streams.hpp"

#include <chrono>

namespace gaitd {

std::optional<zorl::Duration> subscribe_period(std::optional<std::uint32_t> hz) {
  // Zero means no thinning and would divide by zero below; 4 Hz gives 250 ms.
  if (!hz || *hz == 0) return std::nullopt;
  const std::chrono::duration<double> seconds(1.0 / static_cast<double>(*hz));
  return std::chrono::duration_cast<zorl::Duration>(seconds);
}

bool StateThinning::admit(zorl::Instant at) {
  if (period_ && last_forwarded_ && at - *last_forwarded_ < *period_) return false;
  last_forwarded_ = at;
  if (period_) due_.store((at + *period_).time_since_epoch().count(), std::memory_order_release);
  return true;
}

}  // namespace gaitd
