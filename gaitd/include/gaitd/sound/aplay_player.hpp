#pragma once
// The robot's one loudspeaker, played through `aplay` one child at a time:
// bank clips, the wheee ride, and this robot's voice from the bank's seed.
// Log target "gaitd::sound".
//
// Bank layout: one folder per sound tag holding its clips (files with the
// extension "wav"), the ride files in "wheee", and the voice seed ".seed".
//
// Threading: owned and called by the control thread only. The ride's writer
// thread "wheee" shares the hold flag and owns the ride child's input pipe;
// the player owns every child and kills what it still holds when destroyed.
//
// Failures never reach the caller: a missing bank or tag is skipped (the
// first such case warns once for the player's life), `aplay` that cannot be
// started logs a debug line and is tried again on the next request.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gaitd/loop/sound/sound_services.hpp"
#include "gaitd/process/child_process.hpp"
#include "gaitd/sound/voice_seed.hpp"

namespace gaitd::sound {

class AplayPlayer final : public SoundPlayer {
 public:
  // `device` goes to `aplay` after "-D" unchanged; `identity` is where the
  // voice seed comes from when the bank has none.
  AplayPlayer(std::filesystem::path bank, std::string device, IdentityFiles identity = {});
  ~AplayPlayer() override;
  AplayPlayer(const AplayPlayer&) = delete;
  AplayPlayer& operator=(const AplayPlayer&) = delete;

  DeviceOwner owner() const override { return owner_; }
  void set_owner(DeviceOwner owner) override { owner_ = owner; }

  // A clip with take-over is killed when it has not ended 1.5 s after it started.
  void play_clip(std::string_view tag, bool take_over) override;
  bool clip_playing() const override;
  void play_wheee_ride(HoldState hold) override;
  void reap_player() override;
  // Reads the bank once; later calls give the first answer.
  std::optional<Timbre> load_voice_seed() override;

  // The singing voices have no writers in this build: they never start.
  bool spawn_theremin_voice() override { return false; }
  bool spawn_chorale_voice(const Timbre&, std::uint8_t) override { return false; }
  std::shared_ptr<ThereminControl> theremin_control() const override { return {}; }
  std::shared_ptr<ChoraleControl> chorale_control() const override { return {}; }
  void drop_voice_controls() override {}

  // Ends whatever holds the device, at once.
  void silence_all();

 private:
  void start_ride();
  void warn_no_bank();

  std::filesystem::path bank_;
  std::string device_;
  IdentityFiles identity_;
  DeviceOwner owner_ = DeviceOwner::free;
  std::optional<process::ChildProcess> child_;
  bool warned_ = false;
  std::shared_ptr<std::atomic<bool>> ride_hold_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::optional<Timbre>> voice_;
};

}  // namespace gaitd::sound
