#pragma once
// A short list guarded by its own mutex that keeps at most `capacity` entries:
// pushing onto a full list drops the oldest entry first. The lock is held only
// for the push or the move-out (at most `capacity` entries), never while
// another lock is taken.
//
// Safe from any thread.
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace gaitd {

template <class T>
class DropOldestList {
 public:
  explicit DropOldestList(std::size_t capacity) : capacity_(capacity) {}

  void push(T entry) {
    std::lock_guard lock(lock_);
    if (capacity_ == 0) return;
    if (entries_.size() == capacity_) entries_.pop_front();
    entries_.push_back(std::move(entry));
  }

  // Moves every entry out into `into` (cleared first, its capacity kept),
  // oldest first, and leaves the list empty. An empty list is seen under the
  // lock before anything moves, so polling it every tick allocates nothing.
  void take_into(std::vector<T>& into) {
    into.clear();
    std::lock_guard lock(lock_);
    if (entries_.empty()) return;
    into.assign(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()));
    entries_.clear();
  }

  std::vector<T> take() {
    std::vector<T> taken;
    take_into(taken);
    return taken;
  }

 private:
  const std::size_t capacity_;
  std::mutex lock_;
  std::deque<T> entries_;
};

}  // namespace gaitd
