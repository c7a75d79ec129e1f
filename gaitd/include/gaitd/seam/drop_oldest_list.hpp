#pragma once
// A short list guarded by its own mutex that keeps at most `capacity` entries:
// pushing onto a full list drops the oldest entry first. The lock is held only
// for the push or the move-out, never while another lock is taken.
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

  // Moves every entry out, oldest first, and leaves the list empty.
  std::vector<T> take() {
    std::deque<T> taken;
    {
      std::lock_guard lock(lock_);
      taken.swap(entries_);
    }
    return std::vector<T>(std::make_move_iterator(taken.begin()),
                          std::make_move_iterator(taken.end()));
  }

 private:
  const std::size_t capacity_;
  std::mutex lock_;
  std::deque<T> entries_;
};

}  // namespace gaitd
