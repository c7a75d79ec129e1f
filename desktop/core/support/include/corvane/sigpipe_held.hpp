#pragma once
// SIGPIPE held back on the calling thread for one write: a reader that has
// gone gives EPIPE, and the signal it raised is taken away before the mask
// goes back, whatever the program does with the signal. errno stays as the
// write left it.

#include <signal.h>

namespace corvane {

class SigpipeHeld {
 public:
  SigpipeHeld();
  ~SigpipeHeld();
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_only_{}, previous_{};
  bool already_pending_ = false;
};

}  // namespace corvane
