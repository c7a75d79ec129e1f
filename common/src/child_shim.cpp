#include "child_shim.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zorl::detail {
namespace {

constexpr char MARKER[] = "zorl-child-shim";

// The kernel's sigaction record, for the signals glibc keeps to itself: its
// posix_spawn leaves them ignored and its sigaction refuses to touch them.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};

void reset_reserved_signals() {
  const KernelSigaction by_default{SIG_DFL, 0, nullptr, 0};
  for (int signal = 32; signal < SIGRTMIN; ++signal) {
    ::syscall(SYS_rt_sigaction, signal, &by_default, nullptr, sizeof by_default.mask);
  }
}

// Only system calls: this runs before the program's own initialisation.
[[noreturn]] void run_shim(char** argv) {
  long parent = 0;
  for (const char* digit = argv[1]; *digit >= '0' && *digit <= '9'; ++digit) {
    parent = parent * 10 + (*digit - '0');
  }
  if (parent != 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Orphaned before the signal was armed: nobody would ever end the child.
    if (::getppid() != static_cast<pid_t>(parent)) ::_exit(SHIM_PARENT_GONE);
  }
  reset_reserved_signals();
  ::fcntl(SHIM_REPORT_FD, F_SETFD, FD_CLOEXEC);
  ::execvp(argv[2], argv + 2);
  const int error = errno;
  [[maybe_unused]] const ssize_t wrote = ::write(SHIM_REPORT_FD, &error, sizeof error);
  ::_exit(127);
}

// Runs before every other constructor of the program; glibc hands the
// command line to constructors.
[[gnu::constructor(101)]] void shim_if_marked(int argc, char** argv, char**) {
  if (argc >= 3 && argv && argv[0] && std::strcmp(argv[0], MARKER) == 0) run_shim(argv);
}

}  // namespace

const char* child_shim_marker() {
  return MARKER;
}

}  // namespace zorl::detail
