#pragma once
// One run of the ALSA recorder: `arecord` on the capture device, 16 kHz mono
// signed 16-bit little-endian raw audio on a pipe, its standard error
// discarded. Owned by the pet-worker thread; the child is killed and reaped
// when the run ends.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "zorl/error.hpp"

namespace pet_detect {

class Recorder {
 public:
  // Fails with the system's text when the program cannot start.
  static zorl::Result<Recorder> start(const std::string& device);
  ~Recorder();
  Recorder(Recorder&& other) noexcept;
  Recorder& operator=(Recorder&&) = delete;

  // Up to 4,096 bytes as samples in [-1, 1); empty once `stop` is set.
  // Fails with "arecord stdout closed (EOF)", "odd byte count from arecord"
  // (the bytes are dropped) or the read error's text.
  zorl::Result<std::vector<float>> read(const std::atomic<bool>& stop);

 private:
  Recorder(pid_t child, int output) : child_(child), output_(output) {}
  pid_t child_ = -1;
  int output_ = -1;
};

}  // namespace pet_detect
