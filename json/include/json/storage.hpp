#pragma once
// Where arrays keep their elements and objects their members. Outside a
// parse each container has its own allocation. A parse lays all containers
// of the tree it builds into one block (see src/parse_block.hpp): building
// them is one allocation, and destroying them releases the block once the
// last is gone, without a free per container. A value taken out of a parsed
// tree keeps that block until it is destroyed; a copy has storage of its own.
//
// Any thread: containers of one block may be destroyed on different threads.
#include <cstddef>
#include <new>

namespace json::detail {

// Storage for `bytes`, aligned for any member of a value.
void* allocate_items(std::size_t bytes);
void release_items(void* items) noexcept;

inline constexpr std::size_t kItemAlignment = 8;

template <class T>
struct ItemAllocator {
  using value_type = T;

  ItemAllocator() = default;
  template <class U>
  ItemAllocator(const ItemAllocator<U>&) {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= kItemAlignment);
    if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_items(n * sizeof(T)));
  }
  void deallocate(T* items, std::size_t) noexcept { release_items(items); }

  template <class U>
  bool operator==(const ItemAllocator<U>&) const {
    return true;
  }
};

}  // namespace json::detail
