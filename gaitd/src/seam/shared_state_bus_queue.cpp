/*
 * Queues bus commands under one lock and carries each answer back through a one-shot reply
 * channel. The two ends of a channel share one slot: the sender stores an answer or a dropped mark
 * and then notifies, while the receiver's destructor marks that nobody waits any more. Taking is
 * oldest first, except that a relax empties the queue and goes in alone.
 */
#include "gaitd/seam/shared_state_bus_queue.hpp"

#include <utility>

namespace gaitd {

BusReplySender& BusReplySender::operator=(BusReplySender&& other) noexcept {
  if (this != &other) {
    // The sender being overwritten counts as dropped, so its requester is woken.
    drop();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

bool BusReplySender::requester_waiting() const {
  return slot_ && slot_->requester_waiting.load();
}

void BusReplySender::send(BusReply reply) {
  if (!slot_) return;
  // The answer must be in the slot before the wake-up. Letting go of the slot afterwards turns a
  // second send or a later drop into a no-op.
  slot_->answer.emplace(std::move(reply));
  slot_->ready->notify();
  slot_.reset();
}

void BusReplySender::drop() {
  if (!slot_) return;
  slot_->sender_dropped.store(true);
  slot_->ready->notify();
  slot_.reset();
}

BusReplyReceiver::~BusReplyReceiver() {
  if (slot_) slot_->requester_waiting.store(false);
}

bool BusReplyReceiver::sender_dropped() const { return slot_->sender_dropped.load(); }

zorl::Result<BusReplyChannel> make_bus_reply_channel() {
  auto ready = zorl::Notifier::create();
  if (!ready) return zorl::fail(ready.error());
  auto slot = std::make_shared<detail::BusReplySlot>();
  slot->ready = std::move(*ready);
  return BusReplyChannel{BusReplySender(slot), BusReplyReceiver(slot)};
}

// Only a queued entry is moved from; on power_pending or full the caller still holds it, reply
// sender included.
PushOutcome BusQueue::push(BusCommandEntry& entry) {
  std::lock_guard lock(lock_);
  if (power_pending_.load()) return PushOutcome::power_pending;
  if (pending_.size() >= CAPACITY) return PushOutcome::full;
  pending_.push_back(std::move(entry));
  return PushOutcome::queued;
}

// Checks neither capacity nor pending power, so a full queue cannot refuse a relax.
void BusQueue::push_relax(BusCommandEntry entry) {
  std::deque<BusCommandEntry> cancelled;
  {
    std::lock_guard lock(lock_);
    cancelled.swap(pending_);
    pending_.push_front(std::move(entry));
  }
  // Answered outside the lock: each answer wakes a waiting connection.
  for (auto& waiting : cancelled) waiting.reply.fail("cancelled by relax");
}

std::optional<BusCommandEntry> BusQueue::take() {
  std::lock_guard lock(lock_);
  if (pending_.empty()) return std::nullopt;
  BusCommandEntry oldest = std::move(pending_.front());
  pending_.pop_front();
  return oldest;
}

std::vector<BusCommandEntry> BusQueue::take_all() {
  std::vector<BusCommandEntry> all;
  std::lock_guard lock(lock_);
  all.reserve(pending_.size());
  for (auto& entry : pending_) all.push_back(std::move(entry));
  pending_.clear();
  return all;
}

std::size_t BusQueue::size() const {
  std::lock_guard lock(lock_);
  return pending_.size();
}

// While the flag is set, further claims get false and push refuses entries.
bool BusQueue::claim_power() { return !power_pending_.exchange(true); }

}  // namespace gaitd
