#pragma once
// What the control loop asks of the petting detector: its start and its two
// event channels. The detector listens on the "pet-worker" thread; the loop
// owns the handle and drains both channels once per tick without waiting.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pet_detect/detector.hpp"
#include "pet_detect/level_gate.hpp"
#include "zorl/error.hpp"

namespace gaitd::pet_detect {

using PettingEvent = ::pet_detect::PetEvent;
using ::pet_detect::sound_class_name;
using ::pet_detect::SoundClass;

class PetDetector {
 public:
  virtual ~PetDetector() = default;
  // The next waiting event of each channel, or none; never waits.
  virtual std::optional<PettingEvent> try_petting() = 0;
  virtual std::optional<SoundClass> try_ambient() = 0;
};

// Builds the detector (the model must exist and ONNX Runtime must load) and
// starts its worker, or says why not.
using SpawnWorker = std::function<zorl::Result<std::unique_ptr<PetDetector>>(
    const std::string& capture_device, const std::filesystem::path& model)>;

}  // namespace gaitd::pet_detect

namespace gaitd::sound {

// The daemon's worker maker: the pet-worker thread of the detector library,
// with the audio section's enter and exit thresholds.
pet_detect::SpawnWorker pet_worker_spawner(float enter_threshold, float exit_threshold);

}  // namespace gaitd::sound
