#pragma once
// Raw audio written into an `aplay` child's input no further ahead of real
// time than a set margin, so that a change the writer makes reaches the
// loudspeaker soon. Used by the ride's and the voices' writer threads, each
// owning its pipe.
#include <cstdint>
#include <string_view>

#include "zorl/clock.hpp"

namespace gaitd::sound {

struct PacedPipe {
  // `rate` mono 16-bit samples per second.
  PacedPipe(int fd, std::uint32_t rate, double max_ahead_s);

  int fd;
  double bytes_per_second;
  double max_ahead_s;
  zorl::Instant start;
  std::uint64_t written = 0;
};

// Writes one chunk whole, sleeping first while the audio written is more than
// the margin ahead; false when the write fails.
bool paced_write(PacedPipe& pipe, std::string_view chunk);

// For a writer thread: a pipe closed by a killed `aplay` then fails the write
// instead of ending the daemon.
void block_pipe_signal();

}  // namespace gaitd::sound
