#pragma once
// Memory blocks of one size that are taken and given back again instead of
// going to and from the heap, so a value made every control tick (a swap
// cell's node, a pooled record's control block) costs no allocation once the
// pool has grown to the number alive at once.
//
// Any thread may take or give back a block at any time, without a lock: a
// block is a slot with a busy flag. A pool keeps at most POOL_SLOTS blocks,
// each made on its first use and kept for the life of the process; beyond
// them a block comes from the heap and goes back to it. A pool makes a new
// block only when every block it has is out, so it grows to the number alive
// at once. One pool serves every type of the same size and alignment.
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace zorl {

inline constexpr std::size_t POOL_SLOTS = 512;

namespace detail {

class BlockPool {
 public:
  BlockPool(std::size_t size, std::size_t align);
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  void* take();
  void give_back(void* block) noexcept;

 private:
  struct Slot {
    // Free only once its block exists and was given back.
    std::atomic<bool> busy{true};
    void* block = nullptr;  // written by the slot's first taker
  };

  void* make_block(std::size_t slot) const;

  const std::size_t size_;
  const std::size_t align_;
  const std::size_t header_;  // before each block: its slot, or none
  std::atomic<std::size_t> cursor_{0};
  // Slots that have a block or are getting one, from the first on.
  std::atomic<std::size_t> claimed_{0};
  std::unique_ptr<Slot[]> slots_;
};

// Never destroyed: blocks may be given back while the program exits.
template <std::size_t Size, std::size_t Align>
BlockPool& block_pool() {
  static BlockPool* pool = new BlockPool(Size, Align);
  return *pool;
}

}  // namespace detail

// An allocator over the block pool of its type's size, for std::allocate_shared
// and the shared_ptr constructors that take one. Arrays go to the heap.
template <class T>
struct PooledAllocator {
  using value_type = T;

  PooledAllocator() = default;
  template <class U>
  PooledAllocator(const PooledAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n != 1) return std::allocator<T>().allocate(n);
    return static_cast<T*>(detail::block_pool<sizeof(T), alignof(T)>().take());
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n != 1) return std::allocator<T>().deallocate(p, n);
    detail::block_pool<sizeof(T), alignof(T)>().give_back(p);
  }

  template <class U>
  bool operator==(const PooledAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zorl
