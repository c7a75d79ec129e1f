#include "zorl/block_pool.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "testing/allocation_count.hpp"

namespace {

// A size of its own, so no other value of the program shares its pool.
struct Sample {
  double values[13];
};

zorl::detail::BlockPool& pool() {
  return zorl::detail::block_pool<sizeof(Sample), alignof(Sample)>();
}

TEST(BlockPool, AGivenBackBlockIsTakenAgainWithoutTheHeap) {
  void* first = pool().take();
  pool().give_back(first);
  std::set<void*> seen;
  for (int i = 0; i < 2 * static_cast<int>(zorl::POOL_SLOTS); ++i) {
    void* block = pool().take();
    seen.insert(block);
    pool().give_back(block);
  }
  // One block alive at a time: the pool never made a second.
  EXPECT_EQ(seen.size(), 1u);
}

TEST(BlockPool, BeyondItsSlotsBlocksComeFromTheHeapAndGoBack) {
  std::vector<void*> held;
  for (std::size_t i = 0; i < zorl::POOL_SLOTS + 3; ++i) held.push_back(pool().take());
  EXPECT_EQ(std::set<void*>(held.begin(), held.end()).size(), held.size());
  for (void* block : held) pool().give_back(block);
  // All slots are free again: a steady take and give back costs nothing.
  pool().give_back(pool().take());
  const testing::AllocationCount count;
  for (int i = 0; i < 100; ++i) pool().give_back(pool().take());
  EXPECT_EQ(count.on_this_thread(), 0u);
}

TEST(PooledAllocator, SharedValuesReuseTheirBlocks) {
  const zorl::PooledAllocator<Sample> allocator;
  { auto warm = std::allocate_shared<Sample>(allocator); }
  const testing::AllocationCount count;
  for (int i = 0; i < 100; ++i) {
    auto value = std::allocate_shared<Sample>(allocator, Sample{{1, 2, 3, 4, 5, double(i)}});
    ASSERT_EQ(value->values[5], i);
  }
  EXPECT_EQ(count.on_this_thread(), 0u);
}

}  // namespace
