#pragma once
// The process-wide stop request. SIGINT and SIGTERM only clear `running`;
// every wait of the bridge is `wait_readable`, which lets those two signals
// in during the wait alone, so a stop that comes just before a wait still
// wakes it (EINTR) instead of being noticed only after the next event.
#include <poll.h>

#include <csignal>

namespace padbridge {

// 1 until a stop is asked for (by a signal, or by a failed hotplug read).
extern volatile std::sig_atomic_t running;

// The handler of SIGINT and SIGTERM.
extern "C" void stop_running(int sig);

// Installs `stop_running` for SIGINT, then SIGTERM, sets `running` and keeps
// both signals blocked on the calling thread outside `wait_readable`; the
// thread's mask is restored when the object goes. One at a time, on the
// thread that runs the bridge.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  sigset_t previous_mask_;
};

// poll without time-out on `fds`, with the stop signals let in: the result
// of ppoll (-1 with EINTR after a signal).
int wait_readable(pollfd* fds, nfds_t count);

}  // namespace padbridge
