/*
 * Blocks SIGPIPE in the calling thread for the object's lifetime and discards one raised
 * meanwhile.
 */
#include "corvane/sigpipe_held.hpp"

#include <pthread.h>

#include <time.h>
#include <cerrno>

namespace corvane {

SigpipeHeld::SigpipeHeld() {
  sigemptyset(&pipe_only_);
  sigaddset(&pipe_only_, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE pending beforehand belongs to someone else, so the destructor must not consume it.
  already_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
}

SigpipeHeld::~SigpipeHeld() {
  // The write's errno is the caller's to read after this.
  const int kept = errno;
  if (!already_pending_) {
    const timespec now{0, 0};
    // The zero timeout polls without sleeping; draining must precede unblocking, or the signal
    // would be delivered.
    while (sigtimedwait(&pipe_only_, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  errno = kept;
}

}  // namespace corvane
