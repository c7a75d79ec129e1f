#pragma once
// Values the control loop publishes, taken from a fixed set and used again
// once no reader holds them, so a value rebuilt every tick by assignment
// keeps the capacity of its lists, texts and maps from use to use and the
// tick does not touch the heap.
//
// A value handed out is the taker's to fill until it publishes it; after
// that it is immutable like any other, and it returns to the set only when
// its last reference goes (a reader may hold an old one as long as it
// likes). It comes back as its last taker left it: the taker assigns every
// member it publishes. The set outlives the pool while any value is held.
// Taking is for one thread (the control thread); letting go happens on any.
// When every value is held, a fresh one comes from the heap.
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "zorl/block_pool.hpp"

namespace gaitd {

template <class T>
class ReusePool {
 public:
  explicit ReusePool(std::size_t size) : set_(std::make_shared<Set>(size)) {
    // Every value taken at once and let go, so the blocks that count their
    // references are made now rather than by the first takes.
    std::vector<std::shared_ptr<T>> all;
    all.reserve(size);
    for (std::size_t i = 0; i < size; ++i) all.push_back(take());
  }
  // Each value of the set made ready once, before any is taken (its lists
  // given their room, say).
  template <class Prepare>
  ReusePool(std::size_t size, Prepare prepare) : ReusePool(size) {
    for (std::size_t i = 0; i < size; ++i) prepare(set_->entries[i].value);
  }

  std::shared_ptr<T> take() {
    Set& set = *set_;
    for (std::size_t probe = 0; probe < set.size; ++probe) {
      Entry& entry = set.entries[(set.cursor + probe) % set.size];
      if (entry.busy.load(std::memory_order_relaxed)) continue;
      if (entry.busy.exchange(true, std::memory_order_acquire)) continue;
      set.cursor = (set.cursor + probe + 1) % set.size;
      return std::shared_ptr<T>(&entry.value, GiveBack{set_, &entry}, zorl::PooledAllocator<T>{});
    }
    return std::make_shared<T>();
  }

 private:
  struct Entry {
    T value{};
    std::atomic<bool> busy{false};
  };
  struct Set {
    explicit Set(std::size_t size) : entries(std::make_unique<Entry[]>(size)), size(size) {}
    std::unique_ptr<Entry[]> entries;
    const std::size_t size;
    std::size_t cursor = 0;  // the taker's only
  };
  // Instead of deleting, gives the value back; holds the set while it is out.
  struct GiveBack {
    std::shared_ptr<Set> set;
    Entry* entry;
    // Release pairs with take()'s acquire: the last reader's reads come first.
    void operator()(T*) const noexcept { entry->busy.store(false, std::memory_order_release); }
  };

  std::shared_ptr<Set> set_;
};

}  // namespace gaitd
