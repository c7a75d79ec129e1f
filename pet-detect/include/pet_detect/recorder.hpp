#pragma once
// One run of the ALSA recorder: `arecord` on the capture device, 16 kHz mono
// signed 16-bit little-endian raw audio on a pipe, its standard error
// discarded. Owned by the pet-worker thread, which it dies with; the child
// is killed and reaped when the run ends.
#include <atomic>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <utility>

#include "zorl/child_process.hpp"
#include "zorl/error.hpp"

namespace pet_detect {

class Recorder {
 public:
  // Fails with the system's text when the program cannot start.
  static zorl::Result<Recorder> start(const std::string& device);
  Recorder(Recorder&& other) noexcept = default;
  Recorder& operator=(Recorder&&) = delete;

  // Up to 4,096 bytes as samples in [-1, 1); empty once `stop` is set.
  // Fails with "arecord stdout closed (EOF)", "odd byte count from arecord"
  // (the bytes are dropped) or the read error's text.
  zorl::Result<std::vector<float>> read(const std::atomic<bool>& stop);

 private:
  Recorder(zorl::ChildProcess child, zorl::OwnedFd output)
      : child_(std::move(child)), output_(std::move(output)) {}
  // The pipe closes before the child is killed and reaped.
  zorl::ChildProcess child_;
  zorl::OwnedFd output_;
};

}  // namespace pet_detect
