#pragma once
// Counts heap allocations of the whole test program (allocation_count.cpp
// replaces the global operator new), so a test can show that a block
// allocates nothing.
#include <cstddef>

std::size_t allocations_so_far();

// Allocations since construction.
class AllocationCount {
 public:
  std::size_t since() const { return allocations_so_far() - start_; }

 private:
  std::size_t start_ = allocations_so_far();
};
