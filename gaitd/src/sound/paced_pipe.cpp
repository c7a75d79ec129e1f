/*
 * Feeds audio bytes to a descriptor at about playing speed: paced_write sleeps whenever the pipe
 * is too far ahead of the clock, and block_pipe_signal turns a closed reader into a failed write
 * instead of a fatal signal.
 */
#include "gaitd/sound/paced_pipe.hpp"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "zorl/owned_fd.hpp"

namespace gaitd::sound {

PacedPipe::PacedPipe(int fd_, std::uint32_t rate, double max_ahead)
    : fd(fd_),
      bytes_per_second(2.0 * rate),
      max_ahead_s(max_ahead),
      start(std::chrono::steady_clock::now()) {}

bool paced_write(PacedPipe& pipe, std::string_view chunk) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - pipe.start).count();
  // At 48000 Hz one second is 96000 bytes, so 48000 bytes written after 0.2 s is 0.3 s ahead.
  const double ahead = static_cast<double>(pipe.written) / pipe.bytes_per_second - elapsed;
  if (ahead > pipe.max_ahead_s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(ahead - pipe.max_ahead_s));
  }
  pipe.written += chunk.size();
  return zorl::write_all(pipe.fd, chunk.data(), chunk.size());
}

void block_pipe_signal() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

}  // namespace gaitd::sound
