#pragma once
// Counts the heap allocations of the whole test program, so a test can show
// that a block (one control tick, a forward-kinematics call) allocates nothing.
//
// The count comes from a replacement of the global operator new, which only
// the programs that link the `zorl_allocation_count` object library get; a
// program that links it counts every allocation of every thread.
#include <cstddef>

namespace testing {

std::size_t allocations_so_far();

// Allocations since construction.
class AllocationCount {
 public:
  std::size_t since() const { return allocations_so_far() - start_; }

 private:
  std::size_t start_ = allocations_so_far();
};

}  // namespace testing
