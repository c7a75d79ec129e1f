#pragma once
// A channel from any number of senders to one receiver, which tells each
// side when the other has gone: a send fails once the receiver is dropped,
// and the receiver hears "disconnected" once every sender is dropped and the
// queue is empty.
//
// It holds at most `capacity` values. A value sent to a full channel makes
// room by dropping the oldest queued value that a newer value of the same
// kind supersedes (the `kind` function tells kinds apart), so a stalled
// receiver costs bounded memory and still gets the newest value of every
// kind, a lone failure or end of stream included.
//
// Senders may be copied to other threads (each copy counts as a sender);
// the receiver belongs to one thread. Sending never blocks.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace gaitctl::monitor {

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::size_t capacity = SIZE_MAX;
  std::size_t (*kind)(const T&) = nullptr;

  // Under `mutex`, with the queue full: drops the oldest queued value that a
  // newer one of its kind (`value` included) supersedes, so the last word of
  // every kind stays; the oldest of all when no two share a kind.
  void make_room_for(const T& value) {
    auto kind_of = [&](const T& v) { return kind ? kind(v) : std::size_t{0}; };
    std::vector<std::size_t> newer{kind_of(value)};
    auto superseded = queue.begin();
    for (auto it = queue.end(); it != queue.begin();) {
      --it;
      const std::size_t k = kind_of(*it);
      if (std::ranges::find(newer, k) != newer.end())
        superseded = it;
      else
        newer.push_back(k);
    }
    queue.erase(superseded);
  }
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
    if (core_->queue.size() >= core_->capacity) core_->make_room_for(value);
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

// `capacity` at least 1; without `kind` every value is of one kind.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = SIZE_MAX,
                                               std::size_t (*kind)(const T&) = nullptr) {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  core->capacity = std::max<std::size_t>(capacity, 1);
  core->kind = kind;
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace gaitctl::monitor
