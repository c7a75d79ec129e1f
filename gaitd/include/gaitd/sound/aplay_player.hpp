#pragma once
// The robot's one loudspeaker, played through `aplay` one child at a time:
// bank clips, the wheee ride, and this robot's voice from the bank's seed.
// Log target "gaitd::sound".
//
// Bank layout: one folder per sound tag holding its clips (files with the
// extension "wav"), the ride files in "wheee", and the voice seed ".seed".
//
// Threading: owned and called by the control thread only, which neither
// lists the bank for a sound (ClipBank) nor starts or reaps a child: its
// AplayLauncher thread does, one child at a time. The ride's writer thread
// "wheee" shares the hold flag, a voice's writer thread ("theremin",
// "chorale") its VoiceControl; each writer owns its child's input pipe.
// Destroying the player ends what it still plays.
//
// Failures never reach the caller: a missing bank or tag is skipped (the
// first such case warns once for the player's life), `aplay` that cannot be
// started logs a debug line and is tried again on the next request.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gaitd/sound/aplay_launcher.hpp"
#include "gaitd/sound/clip_bank.hpp"
#include "gaitd/sound/sound_services.hpp"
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

  // A clip with take-over is waited for, and killed when it has not ended
  // 1.5 s after it was asked for.
  void play_clip(std::string_view tag, bool take_over) override;
  bool clip_playing() const override;
  void play_wheee_ride(HoldState hold) override;
  void reap_player() override;
  // Reads the bank once; later calls give the first answer.
  std::optional<Timbre> load_voice_seed() override;

  // Each voice is an `aplay` child fed by a writer thread of its own.
  bool spawn_theremin_voice() override;
  bool spawn_chorale_voice(const chorale::Score& score, std::uint8_t part) override;
  std::shared_ptr<VoiceControl> voice_control() const override { return voice_; }
  void release_voice() override;

  // Ends whatever holds the device: at once for the loop, the child as soon
  // as the launcher takes the request.
  void silence_all();

 private:
  void start_ride();
  // Hands `job` to the launcher as the player's child.
  void play(std::shared_ptr<SoundJob> job);
  // The player's child has exited, failed to start, or there is none.
  bool child_gone() const;
  // The one warning of the player's life about a missing bank or seed.
  void warn_once(std::string_view message);
  // The start's answer when `owner` holds a voice: true while it plays;
  // false for one whose writer or child has ended, which is let go and
  // started again on the next request. None for any other owner.
  std::optional<bool> check_voice(DeviceOwner owner);
  // Silences everything, makes the voice's control record and returns the
  // job of its `aplay`, to be given its writer and played.
  std::shared_ptr<SoundJob> voice_job(DeviceOwner owner, std::string_view start_failure,
                                      std::string_view feed_failure);

  ClipBank bank_;
  std::string device_;
  IdentityFiles identity_;
  DeviceOwner owner_ = DeviceOwner::free;
  std::shared_ptr<SoundJob> child_;
  bool warned_ = false;
  std::shared_ptr<std::atomic<bool>> ride_hold_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<std::optional<Timbre>> timbre_;
  std::shared_ptr<VoiceControl> voice_;
  std::optional<std::string> piece_;
  std::uint8_t part_ = 0;
  // Last: its thread ends the children before the rest goes.
  AplayLauncher launcher_;
};

}  // namespace gaitd::sound
