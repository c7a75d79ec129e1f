#pragma once
// Counts the heap allocations of the whole test program, so a test can show
// that a block (one control tick, a forward-kinematics call) allocates nothing.
//
// Every way onto the heap is counted: plain, array, nothrow and aligned
// `new`, and `malloc`, `calloc`, `realloc`, `aligned_alloc`, `posix_memalign`
// and `memalign`, from our code and from the libraries a program loads (the
// ONNX Runtime included). Plain builds replace those entry points; sanitizer
// builds, whose runtime owns them, count through its allocation hook.
//
// Only the programs that link the `zorl_allocation_count` object library get
// the count. Safe from every thread.
#include <cstddef>
#include <optional>
#include <string_view>

namespace testing {

// Of every thread, since the program started.
std::size_t allocations_so_far();
// Of the calling thread only, since it started.
std::size_t thread_allocations_so_far();
// Of the running thread named `name` (its kernel name, as
// pthread_setname_np sets it), since it started; nothing when no running
// thread has that name. Threads it started inherit its name: of several, the
// one that allocated first, their parent, is counted. Looking allocates on
// the calling thread.
std::optional<std::size_t> allocations_of_thread(std::string_view name);

// Allocations since construction.
class AllocationCount {
 public:
  // Of every thread.
  std::size_t since() const { return allocations_so_far() - start_; }
  // Of the constructing thread; a worker thread elsewhere does not show.
  std::size_t on_this_thread() const { return thread_allocations_so_far() - thread_start_; }

 private:
  std::size_t start_ = allocations_so_far();
  std::size_t thread_start_ = thread_allocations_so_far();
};

}  // namespace testing
