#pragma once
// A thread set up as a careless parent of child programs and threads would
// be (as the daemon's control thread is): a scheduling policy of the test's
// choosing, SIGINT and SIGTERM blocked, SIGPIPE ignored and a descriptor open
// that survives an exec. Whatever it starts must not inherit any of that.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

namespace testing {

// Runs `body` on such a thread and waits for it. `policy` is SCHED_FIFO
// (priority 40), SCHED_BATCH or SCHED_IDLE; false when it could not be set.
inline bool as_a_careless_parent(int policy, const std::function<void()>& body) {
  bool set = false;
  std::thread([&] {
    const sched_param param{.sched_priority = policy == SCHED_FIFO ? 40 : 0};
    set = ::pthread_setschedparam(::pthread_self(), policy, &param) == 0;
    if (!set) return;
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    const auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
    const int leaked = ::open("/dev/null", O_RDONLY);
    body();
    ::close(leaked);
    ::signal(SIGPIPE, old_pipe);
  }).join();
  return set;
}

// The policies such a parent can be given here: real-time only where this
// process may use it.
inline std::vector<int> careless_policies() {
  std::vector<int> policies = {SCHED_BATCH, SCHED_IDLE};
  bool realtime = false;
  std::thread([&] {
    const sched_param param{.sched_priority = 1};
    realtime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
  }).join();
  if (realtime) policies.push_back(SCHED_FIFO);
  return policies;
}

}  // namespace testing
