/*
 * Blocks and unblocks SIGTERM and SIGINT for the calling thread; threads created while they are
 * blocked inherit the block.
 */
#include "gaitd/process/stop_signals.hpp"

#include <pthread.h>

#include <csignal>

namespace gaitd::stop_signals {
namespace {

void mask(int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(how, &set, nullptr);
}

}  // namespace

void hold() {
  mask(SIG_BLOCK);
}

void release() {
  mask(SIG_UNBLOCK);
}

}  // namespace gaitd::stop_signals
