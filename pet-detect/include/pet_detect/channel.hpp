#pragma once
// An unbounded one-way channel between the pet-worker thread (sender) and
// the control thread (receiver). The receiver never waits: a take that finds
// the sender mid-send answers nothing and finds the value on its next try.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace pet_detect {

template <class T>
class Channel {
 public:
  // False once the receiving end has been closed.
  bool send(T value) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(value);
    return true;
  }

  std::optional<T> try_take() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || queue_.empty()) return std::nullopt;
    T value = queue_.front();
    queue_.pop_front();
    return value;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace pet_detect
