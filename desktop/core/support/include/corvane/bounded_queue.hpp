#pragma once
// A bounded queue between two threads: one sending end, one receiving end,
// values taken in the order they were put in. Either end closes the queue,
// by `close` or by going away; then what waits in it is dropped, every put
// fails and every take finds it closed. Nothing that one side put in is
// acted on once the other side may be gone: a request left in the queue of
// a connection that ended is never run.
//
// The sender can offer without waiting (a full queue is a refusal) or push,
// waiting for room. The receiver can wait for a value, or take one only if
// it is there, and has a descriptor that is readable while a value waits or
// the sender has closed, so that a `poll` loop can wait on it beside its
// sockets. Each end belongs to one thread at a time.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "corvane/error.hpp"

namespace corvane {

namespace bounded_queue_detail {

template <class T>
struct Shared {
  explicit Shared(std::size_t capacity) : capacity(capacity) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (ready_fd >= 0) ::close(ready_fd);
  }

  // Under the lock: the descriptor readable exactly while the receiver has
  // something to learn.
  void update_ready() {
    const bool wanted = !values.empty() || sender_closed;
    if (ready_fd < 0 || wanted == signalled) return;
    std::uint64_t count = 1;
    if (wanted) {
      while (::write(ready_fd, &count, sizeof count) < 0 && errno == EINTR) {
      }
    } else {
      while (::read(ready_fd, &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    signalled = wanted;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> values;
  const std::size_t capacity;
  bool sender_closed = false;
  bool receiver_closed = false;
  int ready_fd = -1;  // made on first demand
  bool signalled = false;
};

}  // namespace bounded_queue_detail

enum class Offer { accepted, full, closed };

template <class T>
class QueueSender;
template <class T>
class QueueReceiver;

template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> bounded_queue(std::size_t capacity);

template <class T>
class QueueSender {
 public:
  QueueSender(QueueSender&&) noexcept = default;
  QueueSender& operator=(QueueSender&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  QueueSender(const QueueSender&) = delete;
  QueueSender& operator=(const QueueSender&) = delete;
  ~QueueSender() { close(); }

  // Puts `value` in when there is room, without waiting.
  Offer offer(T value) {
    if (!shared_) return Offer::closed;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->receiver_closed) return Offer::closed;
      if (shared_->values.size() >= shared_->capacity) return Offer::full;
      shared_->values.push_back(std::move(value));
      shared_->update_ready();
    }
    shared_->changed.notify_all();
    return Offer::accepted;
  }

  // Puts `value` in, waiting for room; false (the value dropped) once the
  // receiver has closed.
  bool push(T value) {
    if (!shared_) return false;
    {
      std::unique_lock lock(shared_->mutex);
      shared_->changed.wait(lock, [&] {
        return shared_->receiver_closed || shared_->values.size() < shared_->capacity;
      });
      if (shared_->receiver_closed) return false;
      shared_->values.push_back(std::move(value));
      shared_->update_ready();
    }
    shared_->changed.notify_all();
    return true;
  }

  void close() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->sender_closed = true;
      shared_->values.clear();
      shared_->update_ready();
    }
    shared_->changed.notify_all();
    shared_.reset();
  }

 private:
  friend std::pair<QueueSender<T>, QueueReceiver<T>> bounded_queue<T>(std::size_t);
  explicit QueueSender(std::shared_ptr<bounded_queue_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  std::shared_ptr<bounded_queue_detail::Shared<T>> shared_;
};

template <class T>
class QueueReceiver {
 public:
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  QueueReceiver(const QueueReceiver&) = delete;
  QueueReceiver& operator=(const QueueReceiver&) = delete;
  ~QueueReceiver() { close(); }

  // The next value, waiting for one; nothing once the queue is closed.
  std::optional<T> pop() {
    if (!shared_) return std::nullopt;
    std::optional<T> value;
    {
      std::unique_lock lock(shared_->mutex);
      shared_->changed.wait(lock,
                            [&] { return !shared_->values.empty() || shared_->sender_closed; });
      if (shared_->values.empty()) return std::nullopt;
      value = take_front();
    }
    shared_->changed.notify_all();
    return value;
  }

  // The next value when one waits; nothing otherwise.
  std::optional<T> try_pop() {
    if (!shared_) return std::nullopt;
    std::optional<T> value;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->values.empty()) return std::nullopt;
      value = take_front();
    }
    shared_->changed.notify_all();
    return value;
  }

  // The sender has closed.
  bool closed() const {
    if (!shared_) return true;
    std::lock_guard lock(shared_->mutex);
    return shared_->sender_closed;
  }

  std::size_t size() const {
    if (!shared_) return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->values.size();
  }

  // Readable while a value waits or the sender has closed; owned by the
  // queue and valid while this end is open. Fails with the system's reason
  // when none can be made.
  Result<int> ready_descriptor() const {
    if (!shared_) return corvane::fail("the queue is closed");
    std::lock_guard lock(shared_->mutex);
    if (shared_->ready_fd < 0) {
      const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (fd < 0) return corvane::fail(std::error_code(errno, std::system_category()).message());
      shared_->ready_fd = fd;
      shared_->update_ready();
    }
    return shared_->ready_fd;
  }

  void close() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_closed = true;
      shared_->values.clear();
    }
    shared_->changed.notify_all();
    shared_.reset();
  }

 private:
  friend std::pair<QueueSender<T>, QueueReceiver<T>> bounded_queue<T>(std::size_t);
  explicit QueueReceiver(std::shared_ptr<bounded_queue_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  // Under the lock, with a value waiting.
  T take_front() {
    T value = std::move(shared_->values.front());
    shared_->values.pop_front();
    shared_->update_ready();
    return value;
  }
  std::shared_ptr<bounded_queue_detail::Shared<T>> shared_;
};

// A queue with room for `capacity` values (at least one).
template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> bounded_queue(std::size_t capacity) {
  auto shared = std::make_shared<bounded_queue_detail::Shared<T>>(capacity > 0 ? capacity : 1);
  return {QueueSender<T>(shared), QueueReceiver<T>(shared)};
}

}  // namespace corvane
