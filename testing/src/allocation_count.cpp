#include "testing/allocation_count.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<std::size_t> allocations{0};
// Static TLS of the program itself: reading it never allocates.
thread_local std::size_t thread_allocations = 0;

// Every thread's count where other threads can read it, claimed by the
// thread's first allocation; a slot is never given back, so the newest slot
// of a kernel thread id is that thread's.
struct ThreadSlot {
  std::atomic<pid_t> tid{0};
  std::atomic<std::size_t> count{0};
};
constexpr std::size_t THREAD_SLOTS = 1024;
std::array<ThreadSlot, THREAD_SLOTS> thread_slots;
std::atomic<std::size_t> slots_claimed{0};
thread_local ThreadSlot* own_slot = nullptr;

void count_one() {
  allocations.fetch_add(1, std::memory_order_relaxed);
  ++thread_allocations;
  if (own_slot == nullptr) {
    const std::size_t index = slots_claimed.fetch_add(1, std::memory_order_relaxed);
    if (index >= THREAD_SLOTS) return;  // past the table: counted in the totals only
    own_slot = &thread_slots[index];
    own_slot->count.store(thread_allocations - 1, std::memory_order_relaxed);
    own_slot->tid.store(static_cast<pid_t>(::syscall(SYS_gettid)), std::memory_order_release);
  }
  own_slot->count.fetch_add(1, std::memory_order_relaxed);
}

std::string thread_name(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

namespace testing {

std::size_t allocations_so_far() {
  return allocations.load(std::memory_order_relaxed);
}

std::size_t thread_allocations_so_far() {
  return thread_allocations;
}

std::optional<std::size_t> allocations_of_thread(std::string_view name) {
  const std::size_t claimed = std::min(slots_claimed.load(), THREAD_SLOTS);
  // From the newest slot back: the first slot of a kernel thread id is that
  // thread's (an older one belonged to a thread that ended). Of the running
  // threads with the name, the one that claimed its slot first is the one
  // that started the others, which inherited its name.
  std::vector<pid_t> seen;
  std::optional<std::size_t> found;
  for (std::size_t i = claimed; i-- > 0;) {
    const pid_t tid = thread_slots[i].tid.load(std::memory_order_acquire);
    if (tid == 0 || std::ranges::find(seen, tid) != seen.end()) continue;
    seen.push_back(tid);
    if (thread_name(tid) == name) found = i;
  }
  if (!found) return std::nullopt;
  return thread_slots[*found].count.load(std::memory_order_relaxed);
}

}  // namespace testing

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' allocation hook; GCC ships the runtime but not
// the header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void on_malloc(const volatile void*, std::size_t) {
  count_one();
}
void on_free(const volatile void*) {}

// Before main, so the whole program is counted.
[[maybe_unused]] const int hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);

}  // namespace

#else

// glibc's own entry points, under the names it keeps for replacements.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size) {
  count_one();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  count_one();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  count_one();
  return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  count_one();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  count_one();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  count_one();
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}
}

#endif
