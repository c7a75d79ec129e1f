#pragma once
// A 64-bit word that several threads change by compare-and-swap: each change
// is computed from the word it replaces, so concurrent changes never lose one
// another. Safe from any thread; never blocks.
#include <atomic>
#include <cstdint>

namespace zorl {

class StateWord {
 public:
  explicit StateWord(std::uint64_t initial = 0) : word_(initial) {}
  StateWord(const StateWord&) = delete;
  StateWord& operator=(const StateWord&) = delete;

  std::uint64_t load() const { return word_.load(std::memory_order_acquire); }
  void store(std::uint64_t value) { word_.store(value, std::memory_order_release); }

  // Replaces the word w by change(w), computing again when another writer came
  // in between; returns the word as it was before. `change` may run more than
  // once and must have no other effect. Returning w unchanged is allowed.
  template <class Change>
  std::uint64_t fetch_update(Change&& change) {
    std::uint64_t current = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(current, change(current), std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
    }
    return current;
  }

 private:
  std::atomic<std::uint64_t> word_;
};

}  // namespace zorl
