#pragma once
// The "pet-worker" thread: keeps `arecord` running on the capture device for
// the life of its handle (restarting it with a growing delay when it fails),
// feeds the detector and the level gate, and sends petting events and
// ambient sounds to the control thread over two unbounded channels.
//
// The handle belongs to the control thread, which drains both channels
// without waiting. Dropping the handle stops the worker and joins it (within
// about 100 ms: one poll of the recorder's pipe or one slice of a wait).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pet_detect/channel.hpp"
#include "pet_detect/detector.hpp"
#include "pet_detect/level_gate.hpp"
#include "zorl/error.hpp"
#include "zorl/helper_thread.hpp"

namespace pet_detect {

struct PetWorkerConfig {
  std::string capture_device;
  std::filesystem::path model;
  float enter_threshold = 0.95f;
  float exit_threshold = 0.85f;
};

// The wait before the next recorder run after `quick_failures` consecutive
// runs that failed within 5 s: 0.25 s doubling per failure, at most 30 s.
std::chrono::milliseconds restart_delay(std::uint32_t quick_failures);

// What the worker thread works with besides its detector.
struct WorkerLinks {
  std::string device;
  const std::atomic<bool>& stop;
  Channel<PetEvent>& petting;
  Channel<SoundClass>& ambient;
  // Waits out a restart delay; false when the stop flag cut it short.
  std::function<bool(std::chrono::milliseconds)> pause;
};

// Repeats recorder runs until the stop flag is set or a receiver is gone.
void worker_main(Detector& detector, const WorkerLinks& links);

class PetDetector {
 public:
  ~PetDetector();
  PetDetector(const PetDetector&) = delete;
  PetDetector& operator=(const PetDetector&) = delete;

  std::optional<PetEvent> try_petting() { return petting_.try_take(); }
  std::optional<SoundClass> try_ambient() { return ambient_.try_take(); }

 private:
  friend zorl::Result<std::unique_ptr<PetDetector>> spawn_worker(const PetWorkerConfig&);
  PetDetector() = default;

  Channel<PetEvent> petting_;
  Channel<SoundClass> ambient_;
  std::atomic<bool> stop_{false};
  zorl::HelperThread thread_;
};

// Builds the detector (its failure is returned unchanged and no thread
// starts), then starts the "pet-worker" thread. A thread the system refuses
// is a failure "spawn pet worker: <why>", so the daemon runs without it.
zorl::Result<std::unique_ptr<PetDetector>> spawn_worker(const PetWorkerConfig& config);

}  // namespace pet_detect
