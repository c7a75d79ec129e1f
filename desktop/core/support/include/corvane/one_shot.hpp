#pragma once
// A channel for one value between two threads: the sender sends at most
// once; the receiver waits in slices and also learns when the sender went
// away without sending. A value sent after the receiver went is dropped at
// once. Each end belongs to one thread at a time.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {

template <class T>
class OneShotSender;
template <class T>
class OneShotReceiver;

namespace one_shot_detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot();

template <class T>
class OneShotSender {
 public:
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) = delete;
  ~OneShotSender() { give_up(); }

  void send(T value) && {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_gone) shared_->value = std::move(value);
    }
    give_up();
  }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot<T>();
  explicit OneShotSender(std::shared_ptr<one_shot_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  void give_up() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->sender_gone = true;
    }
    shared_->changed.notify_all();
    shared_.reset();
  }
  std::shared_ptr<one_shot_detail::Shared<T>> shared_;
};

enum class Arrival { value, nothing_yet, sender_gone };

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) = delete;
  ~OneShotReceiver() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_gone = true;
    shared_->value.reset();
  }

  // Waits up to `slice` for the value; on `Arrival::value`, `take` has it.
  Arrival wait_for(std::chrono::milliseconds slice) {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait_for(lock, slice,
                              [&] { return shared_->value.has_value() || shared_->sender_gone; });
    if (shared_->value) return Arrival::value;
    return shared_->sender_gone ? Arrival::sender_gone : Arrival::nothing_yet;
  }
  T take() {
    std::lock_guard lock(shared_->mutex);
    T value = std::move(*shared_->value);
    shared_->value.reset();
    return value;
  }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot<T>();
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  std::shared_ptr<one_shot_detail::Shared<T>> shared_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot() {
  auto shared = std::make_shared<one_shot_detail::Shared<T>>();
  return {OneShotSender<T>(shared), OneShotReceiver<T>(shared)};
}

}  // namespace corvane
