#pragma once
// A bounded broadcast ring: every receiver sees every message sent after it
// subscribed, in order, as long as it keeps up.
//
// Sending never blocks on receivers: a full ring overwrites its oldest message.
// A receiver that fell a whole ring behind learns from its next try_recv how
// many messages it lost, then goes on with the oldest message still held.
//
// Receiving never blocks either. To wait, subscribe with a Notifier: it gets a
// permit on every send and on close, so a thread waits with wait_for and an
// event loop waits on its descriptor (see notifier.hpp); several receivers
// may share one notifier. After a wake-up, call try_recv until it answers
// empty. A receiver that wants only some messages promptly may add a wake
// filter: the sender asks it, on the sender's thread, about each message and
// gives no permit for those it refuses (they are still delivered with the
// next wake-up). Close always wakes. A filter must be cheap, must not block,
// and is called from the sender's thread while the receiver lives.
//
// Threads: any thread may send (senders take a lock only they share), and any
// thread may subscribe. Each receiver belongs to one thread at a time; a
// moved-from receiver may only be assigned or destroyed.
// Messages are copied out to each receiver, so T should be cheap to copy:
// a shared pointer to an immutable value, or a small record of them.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "zorl/notifier.hpp"
#include "zorl/swap_cell.hpp"

namespace zorl {

enum class RecvStatus { message, lagged, empty, closed };

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> message;  // with RecvStatus::message
  std::uint64_t lost = 0;    // with RecvStatus::lagged
};

namespace detail {

template <class T>
struct BroadcastCore {
  struct Entry {
    std::uint64_t position;
    T message;
  };

  explicit BroadcastCore(std::size_t size)
      : capacity(std::max<std::size_t>(size, 1)),
        slots(std::make_unique<SwapCell<Entry>[]>(capacity)) {}

  const std::uint64_t capacity;
  // Message p lives in slot p % capacity until message p + capacity replaces it.
  const std::unique_ptr<SwapCell<Entry>[]> slots;
  // Position of the next message; moves only after its slot is written.
  std::atomic<std::uint64_t> tail{0};
  std::atomic<bool> closed{false};
  std::atomic<std::size_t> receivers{0};
  std::mutex send_lock;
  NotifierSet wakers;
};

}  // namespace detail

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : core_(std::move(other.core_)), next_(other.next_), waker_(other.waker_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      leave();
      core_ = std::move(other.core_);
      next_ = other.next_;
      waker_ = other.waker_;
    }
    return *this;
  }
  ~BroadcastReceiver() { leave(); }

  // The next message; or how many were lost (the following call answers the
  // oldest message still held); or empty; or closed, once the channel is
  // closed and every message still held has been taken.
  Received<T> try_recv() {
    const bool closed = core_->closed.load(std::memory_order_acquire);
    const std::uint64_t tail = core_->tail.load(std::memory_order_acquire);
    if (next_ == tail) return {closed ? RecvStatus::closed : RecvStatus::empty, {}, 0};
    const std::uint64_t capacity = core_->capacity;
    if (tail - next_ > capacity) return skip_to(tail - capacity);
    const auto entry = core_->slots[next_ % capacity].load();
    // Overwritten since the tail was read: the slot's message is the newest
    // one, so the oldest still held is a ring's length before it.
    if (entry->position != next_) return skip_to(entry->position + 1 - capacity);
    ++next_;
    return {RecvStatus::message, entry->message, 0};
  }

 private:
  template <class>
  friend class Broadcast;

  BroadcastReceiver(std::shared_ptr<detail::BroadcastCore<T>> core, std::shared_ptr<Notifier> wake,
                    std::function<bool(const T&)> filter)
      : core_(std::move(core)) {
    core_->receivers.fetch_add(1, std::memory_order_acq_rel);
    NotifierSet::Filter untyped;
    if (filter) {
      untyped = [filter = std::move(filter)](const void* message) {
        return filter(*static_cast<const T*>(message));
      };
    }
    if (wake) waker_ = core_->wakers.add(std::move(wake), std::move(untyped));
    next_ = core_->tail.load(std::memory_order_acquire);
  }

  Received<T> skip_to(std::uint64_t oldest) {
    const std::uint64_t lost = oldest - next_;
    next_ = oldest;
    return {RecvStatus::lagged, {}, lost};
  }

  void leave() {
    if (!core_) return;
    if (waker_) core_->wakers.remove(*waker_);
    core_->receivers.fetch_sub(1, std::memory_order_acq_rel);
    core_.reset();
  }

  std::shared_ptr<detail::BroadcastCore<T>> core_;
  std::uint64_t next_ = 0;
  std::optional<NotifierSet::Id> waker_;
};

template <class T>
class Broadcast {
 public:
  explicit Broadcast(std::size_t capacity)
      : core_(std::make_shared<detail::BroadcastCore<T>>(capacity)) {}
  // Receivers see the channel closed once they took what it still holds.
  ~Broadcast() { close(); }
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  void send(T message) {
    // What the wake filters are asked about.
    const T sent = message;
    {
      std::lock_guard lock(core_->send_lock);
      const std::uint64_t position = core_->tail.load(std::memory_order_relaxed);
      core_->slots[position % core_->capacity].emplace(Entry{position, std::move(message)});
      core_->tail.store(position + 1, std::memory_order_release);
    }
    core_->wakers.notify_for(&sent);
  }

  // `wake`, when given, gets a permit on every send that `filter` (when
  // given) passes, and on close.
  BroadcastReceiver<T> subscribe(std::shared_ptr<Notifier> wake = nullptr,
                                 std::function<bool(const T&)> filter = {}) const {
    return BroadcastReceiver<T>(core_, std::move(wake), std::move(filter));
  }

  std::size_t receiver_count() const { return core_->receivers.load(std::memory_order_acquire); }
  std::size_t capacity() const { return core_->capacity; }

  void close() {
    if (!core_->closed.exchange(true, std::memory_order_acq_rel)) core_->wakers.notify_all();
  }

 private:
  using Entry = typename detail::BroadcastCore<T>::Entry;
  std::shared_ptr<detail::BroadcastCore<T>> core_;
};

}  // namespace zorl
