#include "padbridge/stop_signal.hpp"

#include <pthread.h>

namespace padbridge {

volatile std::sig_atomic_t running = 1;

extern "C" void stop_running(int) {
  running = 0;
}

namespace {
// The mask of the thread while it waits: its own, with the stop signals open.
sigset_t waiting_mask;
}  // namespace

StopSignals::StopSignals() {
  running = 1;
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, &previous_mask_);
  waiting_mask = previous_mask_;
  sigdelset(&waiting_mask, SIGINT);
  sigdelset(&waiting_mask, SIGTERM);
  std::signal(SIGINT, stop_running);
  std::signal(SIGTERM, stop_running);
}

StopSignals::~StopSignals() {
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

int wait_readable(pollfd* fds, nfds_t count) {
  return ppoll(fds, count, nullptr, &waiting_mask);
}

}  // namespace padbridge
