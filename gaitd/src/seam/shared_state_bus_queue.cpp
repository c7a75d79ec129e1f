#include "gaitd/seam/shared_state_bus_queue.hpp"

#include <utility>

namespace gaitd {

bool BusQueue::try_push(PendingBusCommand command) {
  std::lock_guard lock(lock_);
  if (pending_.size() >= CAPACITY) return false;
  pending_.push_back(std::move(command));
  return true;
}

std::optional<PendingBusCommand> BusQueue::take() {
  std::lock_guard lock(lock_);
  if (pending_.empty()) return std::nullopt;
  PendingBusCommand oldest = std::move(pending_.front());
  pending_.pop_front();
  return oldest;
}

std::size_t BusQueue::size() const {
  std::lock_guard lock(lock_);
  return pending_.size();
}

void BusQueue::set_power_pending() {
  std::lock_guard lock(lock_);
  power_pending_ = true;
}

bool BusQueue::power_pending() const {
  std::lock_guard lock(lock_);
  return power_pending_;
}

}  // namespace gaitd
