// A parent whose child is held at the arming of its parent-death signal:
// the kernel hands that call to whoever has the listener of a seccomp
// filter, so the test can end this process before the child arms. Prints
// the listener's descriptor, then starts `true` to die with it and waits to
// be killed; "unsupported <errno>" where the kernel offers no such filter.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "zorl/child_process.hpp"

namespace {

#if defined(__x86_64__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_AARCH64;
#endif

// prctl(PR_SET_PDEATHSIG, ...) goes to the listener; every other call runs.
int hold_death_signal_arming() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_prctl, 0, 3),
      // The low half of the first argument (both targets are little-endian).
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_PDEATHSIG, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{.len = sizeof filter / sizeof filter[0], .filter = filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

}  // namespace

int main() {
  const int listener = hold_death_signal_arming();
  if (listener < 0) {
    std::printf("unsupported %d\n", errno);
    return 0;
  }
  std::printf("%d\n", listener);
  std::fflush(stdout);
  auto child = zorl::ChildProcess::spawn({"true"}, {.die_with_parent = true});
  for (;;) ::pause();
}
