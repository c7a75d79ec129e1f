#include "child_start.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// glibc's own name for clone(2)'s wrapper: the thread sanitizer intercepts
// `clone` as a fork and would reset its account of the parent's threads
// from inside a child that shares their memory.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* argument, ...);

namespace zorl::detail {
namespace {

// The kernel's sigaction record and signal set: through them the reserved
// signals too, which glibc's own calls refuse to touch.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};
constexpr int KERNEL_SIGNALS = 64;
constexpr std::size_t CHILD_STACK = 64 * 1024;

struct Start {
  const ChildPlan* plan;
  int error;  // written by the child when it cannot run the program
};

// The child's side. It shares the parent's memory while the parent waits,
// so it makes system calls only and is not instrumented.
[[gnu::no_sanitize_address, gnu::no_sanitize_thread, gnu::no_sanitize_undefined]] int child_main(
    void* argument) {
  auto& start = *static_cast<Start*>(argument);
  const ChildPlan& plan = *start.plan;
  const auto fail = [&start](long error) {
    start.error = static_cast<int>(error);
    ::syscall(SYS_exit_group, 127);
    return 127;
  };
  // Every signal is still blocked (the parent blocked them all), so no
  // handler of the parent's can run here while they go back to default.
  const KernelSigaction by_default{SIG_DFL, 0, nullptr, 0};
  for (int signal = 1; signal <= KERNEL_SIGNALS; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    ::syscall(SYS_rt_sigaction, signal, &by_default, nullptr, sizeof by_default.mask);
  }
  const sched_param normal{.sched_priority = 0};
  if (::syscall(SYS_sched_setscheduler, 0, SCHED_OTHER, &normal) != 0) return fail(errno);
  if (plan.new_session && ::syscall(SYS_setsid) < 0) return fail(errno);
  for (int fd = 0; fd < 3; ++fd) {
    const int from = plan.streams[static_cast<std::size_t>(fd)];
    if (from < 0) continue;
    const long wired =
        from == fd ? ::syscall(SYS_fcntl, fd, F_SETFD, 0) : ::syscall(SYS_dup3, from, fd, 0);
    if (wired < 0) return fail(errno);
  }
  if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
    // A kernel before 5.9: one descriptor at a time.
    for (int fd = 3; fd < plan.descriptor_limit; ++fd) ::syscall(SYS_close, fd);
  }
  if (plan.parent != 0) {
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // Orphaned before the signal was armed: nobody would ever end the child.
    if (::syscall(SYS_getppid) != plan.parent) ::syscall(SYS_exit_group, CHILD_PARENT_GONE);
  }
  const std::uint64_t none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  // As execvp searches: on to the next directory unless the failure is
  // the program's own; a program found but not runnable says so.
  long error = ENOENT;
  bool denied = false;
  for (const char* const* path = plan.candidates; *path != nullptr; ++path) {
    ::syscall(SYS_execve, *path, plan.argv, plan.envp);
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV &&
               error != ETIMEDOUT) {
      return fail(error);
    }
  }
  return fail(denied ? EACCES : error);
}

}  // namespace

pid_t start_child(const ChildPlan& plan, int& error) {
  void* stack = ::mmap(nullptr, CHILD_STACK, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    error = errno;
    return -1;
  }
  Start start{&plan, 0};
  // Blocked in the parent for the moment of the start, so that the child
  // begins with every signal blocked and no handler runs in shared memory.
  const std::uint64_t all = ~std::uint64_t{0};
  std::uint64_t old = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &old, sizeof all);
  const pid_t pid = ::__clone(child_main, static_cast<char*>(stack) + CHILD_STACK,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int clone_error = errno;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &old, nullptr, sizeof old);
  ::munmap(stack, CHILD_STACK);
  if (pid < 0) {
    error = clone_error;
    return -1;
  }
  if (start.error != 0) {
    error = start.error;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  error = 0;
  return pid;
}

}  // namespace zorl::detail
