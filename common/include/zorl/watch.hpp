#pragma once
// A watch cell: the latest value of something, with a version that rises by
// one on every change. Receivers tell whether it changed since they last
// looked; values replaced in between are never seen, only the latest counts.
//
// Reading never locks. Writers take a lock that only writers share, so that
// modify() is one read-modify-write even with several writers. To wait for a
// change, subscribe with a Notifier (see notifier.hpp): it gets a permit on
// every change and on close.
//
// Threads: the cell is safe from any thread; each receiver belongs to one
// thread at a time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "zorl/notifier.hpp"
#include "zorl/swap_cell.hpp"

namespace zorl {

namespace detail {

template <class T>
struct WatchCore {
  struct Entry {
    std::uint64_t version;
    T value;
  };

  explicit WatchCore(T initial)
      : current(std::make_shared<const Entry>(Entry{0, std::move(initial)})) {}

  // Value and version change together, so a reader never pairs one with the
  // other's neighbour.
  SwapCell<Entry> current;
  std::mutex write_lock;
  std::atomic<bool> closed{false};
  NotifierSet wakers;
};

template <class T>
std::shared_ptr<const T> value_of(std::shared_ptr<const typename WatchCore<T>::Entry> entry) {
  const T* value = &entry->value;
  return std::shared_ptr<const T>(std::move(entry), value);
}

}  // namespace detail

template <class T>
class WatchReceiver {
 public:
  WatchReceiver(WatchReceiver&& other) noexcept
      : core_(std::move(other.core_)), seen_(other.seen_), waker_(other.waker_) {}
  WatchReceiver& operator=(WatchReceiver&& other) noexcept {
    if (this != &other) {
      leave();
      core_ = std::move(other.core_);
      seen_ = other.seen_;
      waker_ = other.waker_;
    }
    return *this;
  }
  ~WatchReceiver() { leave(); }

  // A version newer than the last one marked seen is there.
  bool has_changed() const { return core_->current.load()->version != seen_; }

  // The latest value, marked seen.
  std::shared_ptr<const T> borrow_and_mark() {
    auto entry = core_->current.load();
    seen_ = entry->version;
    return detail::value_of<T>(std::move(entry));
  }

  std::uint64_t seen_version() const { return seen_; }
  bool closed() const { return core_->closed.load(std::memory_order_acquire); }

 private:
  template <class>
  friend class Watch;

  WatchReceiver(std::shared_ptr<detail::WatchCore<T>> core, std::shared_ptr<Notifier> wake)
      : core_(std::move(core)) {
    if (wake) waker_ = core_->wakers.add(std::move(wake));
    seen_ = core_->current.load()->version;
  }

  void leave() {
    if (!core_) return;
    if (waker_) core_->wakers.remove(*waker_);
    core_.reset();
  }

  std::shared_ptr<detail::WatchCore<T>> core_;
  std::uint64_t seen_ = 0;
  std::optional<NotifierSet::Id> waker_;
};

template <class T>
class Watch {
  using Entry = typename detail::WatchCore<T>::Entry;

 public:
  explicit Watch(T initial) : core_(std::make_shared<detail::WatchCore<T>>(std::move(initial))) {}
  ~Watch() { close(); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  void send(T value) {
    replace([&value](const Entry& latest) { return Entry{latest.version + 1, std::move(value)}; });
  }

  // Applies `change` to a copy of the latest value and publishes the copy as
  // the next version.
  template <class Change>
  void modify(Change&& change) {
    replace([&change](const Entry& latest) {
      Entry next{latest.version + 1, latest.value};
      change(next.value);
      return next;
    });
  }

  // The next version, `change` applied to a copy of the latest value, made
  // now so that `publish` later neither copies nor allocates.
  class Prepared {
   public:
    Prepared(Prepared&&) noexcept = default;
    Prepared& operator=(Prepared&&) noexcept = default;

   private:
    friend class Watch;
    Prepared(std::uint64_t version, typename SwapCell<Entry>::Staged entry)
        : version_(version), entry_(std::move(entry)) {}
    std::uint64_t version_;
    typename SwapCell<Entry>::Staged entry_;
  };

  template <class Change>
  Prepared prepare(Change&& change) const {
    const auto latest = core_->current.load();
    Entry next{latest->version + 1, latest->value};
    change(next.value);
    const std::uint64_t version = next.version;
    return Prepared(version, SwapCell<Entry>::stage(std::move(next)));
  }

  // Publishes a prepared version; false, with nothing changed, when another
  // change came in since it was prepared.
  bool publish(Prepared prepared) {
    {
      std::lock_guard lock(core_->write_lock);
      if (core_->current.load()->version + 1 != prepared.version_) return false;
      core_->current.install(std::move(prepared.entry_));
    }
    core_->wakers.notify_all();
    return true;
  }

  std::shared_ptr<const T> borrow() const { return detail::value_of<T>(core_->current.load()); }
  std::uint64_t version() const { return core_->current.load()->version; }

  // The receiver starts with the present version marked seen.
  WatchReceiver<T> subscribe(std::shared_ptr<Notifier> wake = nullptr) const {
    return WatchReceiver<T>(core_, std::move(wake));
  }

  void close() {
    if (!core_->closed.exchange(true, std::memory_order_acq_rel)) core_->wakers.notify_all();
  }

 private:
  template <class Next>
  void replace(Next&& next) {
    {
      std::lock_guard lock(core_->write_lock);
      const auto latest = core_->current.load();
      core_->current.emplace(next(*latest));
    }
    core_->wakers.notify_all();
  }

  std::shared_ptr<detail::WatchCore<T>> core_;
};

}  // namespace zorl
