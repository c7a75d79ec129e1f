/*
 * Carries Ctrl-C from the signal handler to the code that polls for it, through one atomic flag
 * that is set but never cleared.
 */
#include <gaitctl/commands/robot/stop_flag.hpp>

#include <atomic>
#include <csignal>

namespace gaitctl::cli {

namespace {

// Lock-free, so the handler may store into it.
std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void on_sigint(int) {
  stop_flag.store(true, std::memory_order_relaxed);
}

void install_sigint_handler() {
  struct sigaction action {};
  action.sa_handler = on_sigint;
  sigemptyset(&action.sa_mask);
  // System calls that support it resume after the signal instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

bool stop_requested() {
  return stop_flag.load(std::memory_order_relaxed);
}

}  // namespace gaitctl::cli
