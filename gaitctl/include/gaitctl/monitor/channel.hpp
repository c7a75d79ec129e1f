#pragma once
// An unbounded channel from any number of senders to one receiver, which
// tells each side when the other has gone: a send fails once the receiver is
// dropped, and the receiver hears "disconnected" once every sender is
// dropped and the queue is empty.
//
// Senders may be copied to other threads (each copy counts as a sender);
// the receiver belongs to one thread. Sending never blocks.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace gaitctl::monitor {

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  Sender(const Sender& other) : Sender(other.core_) {}
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    if (--core_->senders == 0) core_->arrived.notify_all();
  }

  // False when the receiver has gone; the value is dropped then.
  bool send(T value) const {
    std::lock_guard lock(core_->mutex);
    if (!core_->receiver_alive) return false;
    core_->queue.push_back(std::move(value));
    core_->arrived.notify_one();
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  enum class Status { value, timed_out, disconnected };
  struct Received {
    Status status = Status::timed_out;
    std::optional<T> value;
  };

  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    core_->queue.clear();
  }

  // Waits at most `wait` (zero: only what is queued).
  Received receive(std::chrono::nanoseconds wait) {
    std::unique_lock lock(core_->mutex);
    core_->arrived.wait_for(lock, wait,
                            [&] { return !core_->queue.empty() || core_->senders == 0; });
    if (!core_->queue.empty()) {
      Received got{Status::value, std::move(core_->queue.front())};
      core_->queue.pop_front();
      return got;
    }
    return {core_->senders == 0 ? Status::disconnected : Status::timed_out, std::nullopt};
  }
  // Waits without a limit for a value; nothing once every sender has gone.
  std::optional<T> receive() {
    std::unique_lock lock(core_->mutex);
    core_->arrived.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
    if (core_->queue.empty()) return std::nullopt;
    T value = std::move(core_->queue.front());
    core_->queue.pop_front();
    return value;
  }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace gaitctl::monitor
