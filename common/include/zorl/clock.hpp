#pragma once
// Monotonic time behind an interface, so that deadlines, deadmen, debounces and
// long waits are tested by stepping a clock instead of sleeping.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace zorl {

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::time_point<std::chrono::steady_clock, Duration>;

// `ms` milliseconds, or the longest span the clock holds when `ms` is more:
// a setting or argument too large never wraps round to a negative span.
Duration saturating_ms(std::uint64_t ms);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;

  // Milliseconds since the clock's origin: the time stamp of intents.
  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count());
  }
};

// The process's steady clock. One shared instance; safe from every thread.
class MonotonicClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  static const MonotonicClock& instance();
};

// A clock that moves only when told. Safe to read from any thread while one
// thread steps it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Instant start = Instant(std::chrono::seconds(1000)))
      : ns_(start.time_since_epoch().count()) {}
  Instant now() const override { return Instant(Duration(ns_.load(std::memory_order_acquire))); }
  void advance(Duration d) { ns_.fetch_add(d.count(), std::memory_order_acq_rel); }
  void set(Instant t) { ns_.store(t.time_since_epoch().count(), std::memory_order_release); }

 private:
  std::atomic<Duration::rep> ns_;
};

}  // namespace zorl
