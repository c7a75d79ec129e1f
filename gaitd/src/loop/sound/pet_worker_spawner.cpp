/*
 * Builds the function that starts a petting worker for a given capture device and model, with both
 * thresholds fixed in advance. The worker has its own detector interface, so a started one is
 * wrapped in a handle that owns it and forwards both polls.
 */
#include "gaitd/sound/pet_detector.hpp"
#include "pet_detect/worker.hpp"

namespace gaitd::sound {
namespace {

class WorkerHandle final : public pet_detect::PetDetector {
 public:
  explicit WorkerHandle(std::unique_ptr<::pet_detect::PetDetector> worker)
      : worker_(std::move(worker)) {}
  std::optional<pet_detect::PettingEvent> try_petting() override { return worker_->try_petting(); }
  std::optional<pet_detect::SoundClass> try_ambient() override { return worker_->try_ambient(); }

 private:
  std::unique_ptr<::pet_detect::PetDetector> worker_;
};

}  // namespace

pet_detect::SpawnWorker pet_worker_spawner(float enter_threshold, float exit_threshold) {
  return [enter_threshold, exit_threshold](const std::string& capture_device,
                                           const std::filesystem::path& model)
             -> zorl::Result<std::unique_ptr<pet_detect::PetDetector>> {
    auto worker =
        ::pet_detect::spawn_worker({capture_device, model, enter_threshold, exit_threshold});
    // A failed start passes its error on unchanged, and no handle is made.
    if (!worker) return std::unexpected(worker.error());
    return std::make_unique<WorkerHandle>(std::move(*worker));
  };
}

}  // namespace gaitd::sound
