#pragma once
// A value behind a mutex that remembers when a holder failed while holding
// it. The program's states answer their own "unavailable" sentence for such
// a lock instead of trusting a half-changed value. Any thread.

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Runs `change` on the value under the lock and gives its result; nothing
  // when the lock was found broken. A `change` that throws breaks the lock.
  template <class Change>
  auto with(Change&& change) -> std::optional<decltype(change(std::declval<T&>()))>
  requires(!std::is_void_v<decltype(change(std::declval<T&>()))>) {
    std::lock_guard lock(mutex_);
    if (broken_) return std::nullopt;
    BreakOnThrow guard{broken_};
    auto result = change(value_);
    guard.done = true;
    return result;
  }

  // The same for a change without a result: false when the lock was broken.
  template <class Change>
  bool with(Change&& change) requires std::is_void_v<decltype(change(std::declval<T&>()))> {
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    BreakOnThrow guard{broken_};
    change(value_);
    guard.done = true;
    return true;
  }

  // As `with`, but only when the lock can be had at once: nothing when
  // another holder has it, as for a broken lock. For threads that must
  // never wait.
  template <class Change>
  auto try_with(Change&& change) -> std::optional<decltype(change(std::declval<T&>()))>
  requires(!std::is_void_v<decltype(change(std::declval<T&>()))>) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || broken_) return std::nullopt;
    BreakOnThrow guard{broken_};
    auto result = change(value_);
    guard.done = true;
    return result;
  }

  // Runs `change` under the lock even when it was found broken, for the few
  // callers whose rule is to go on with what a failed holder left (a stop
  // must still stop). A `change` that throws breaks the lock here too.
  template <class Change>
  decltype(auto) with_even_if_broken(Change&& change) {
    std::lock_guard lock(mutex_);
    BreakOnThrow guard{broken_};
    if constexpr (std::is_void_v<decltype(change(value_))>) {
      change(value_);
      guard.done = true;
    } else {
      auto result = change(value_);
      guard.done = true;
      return result;
    }
  }

  // Failure injection for tests, and what a failed holder leaves behind.
  void poison() {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }

 private:
  struct BreakOnThrow {
    bool& broken;
    bool done = false;
    ~BreakOnThrow() {
      if (!done) broken = true;
    }
  };

  std::mutex mutex_;
  bool broken_ = false;
  T value_{};
};

}  // namespace corvane
