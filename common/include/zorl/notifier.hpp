#pragma once
// A wake-up signal with one stored permit, and a set of them woken together.
//
// `notify` never blocks: it leaves one permit, and further notifications
// before the permit is taken leave no more, so a burst wakes the waiter once.
// Waiting takes the permit. A permit given while nobody waits is kept for the
// next waiter, so a wake-up is never lost.
//
// The permit lives in a Linux eventfd, so an event loop waits for it without a
// thread of its own: the descriptor is readable while a permit is kept. With
// standalone Asio, wrap a dup() of native_handle() in an
// asio::posix::stream_descriptor, async_wait(wait_read), then try_take(); a
// false answer means another waiter was quicker, so wait again.
//
// Every member function is safe from any thread at the same time.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "zorl/clock.hpp"
#include "zorl/error.hpp"
#include "zorl/swap_cell.hpp"

namespace zorl {

class Notifier {
 public:
  // Fails only when the process is out of file descriptors or memory.
  static Result<std::shared_ptr<Notifier>> create();

  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  void notify();
  // Takes the permit when one is kept.
  bool try_take();
  // Blocks the calling thread until it takes a permit (true) or `timeout`
  // passes (false).
  bool wait_for(Duration timeout);
  // Readable while a permit is kept. Owned by the notifier: do not close it.
  int native_handle() const { return fd_; }

 private:
  explicit Notifier(int fd) : fd_(fd) {}
  int fd_;
};

// Notifiers registered by receivers of one channel, all woken by its sender.
// Adding and removing take a short lock that only they share; waking reads
// the current list without a lock, so a sender never waits for a receiver.
//
// A notifier may come with a filter that the sender asks, on its own thread,
// whether a message is worth waking that receiver for; `notify_for` wakes
// only those whose filter passes (and every one without a filter). The
// channel that owns the set knows the message's type and casts back; a
// filter must be cheap and must not block.
class NotifierSet {
 public:
  using Id = std::uint64_t;
  using Filter = std::function<bool(const void* message)>;

  Id add(std::shared_ptr<Notifier> notifier, Filter filter = {});
  void remove(Id id);
  void notify_all() const;
  void notify_for(const void* message) const;

 private:
  struct Entry {
    Id id;
    std::shared_ptr<Notifier> notifier;
    Filter filter;
  };
  using Entries = std::vector<Entry>;
  std::mutex edit_lock_;
  Id next_id_ = 0;
  SwapCell<Entries> entries_;
};

}  // namespace zorl
