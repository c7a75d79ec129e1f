#pragma once
// What the control loop asks of the robot's voice: the sound player with its
// clips, ride and singing voices, the theremin behind the depth reader, and
// the chorale. The loop decides when the robot sounds; these produce the
// sound on threads and child processes of their own.
//
// Threading: each object is owned by the control loop and called from the
// control thread only; no call waits for long (a clip with take-over waits
// for its end, at most 1.5 s). The voice control records are the exception:
// the loop writes their fields, the voice's writer thread reads them.
//
// Failures never reach the caller: a player logs what went wrong and skips
// the sound; a voice that cannot start answers false and is asked again on a
// later tick.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gaitd/seam/intents.hpp"
#include "gaitd/sound/pet_detector.hpp"
#include "gaitd/sound/score.hpp"
#include "gaitd/sound/timbre.hpp"
#include "kinematics/hand_settings.hpp"
#include "rpc/chorale_records.hpp"
#include "zorl/clock.hpp"

namespace gaitd::sound {

// Who has the sound device. The loop writes `releasing` when it stops a voice
// itself; `reap_player` frees it once the player child has gone.
enum class DeviceOwner : std::uint8_t {
  free = 0,
  ride = 1,
  releasing = 2,
  theremin = 3,
  chorale = 4
};

// How the control thread steers a running voice; its writer thread reads it
// once per block. A new record is made for every voice start.
//   theremin: a pitch in Hz, b level 0..1, c effort 0..1;
//   chorale:  a position in beats, b gate (sings while b > 0.5), c unused.
// Clearing `running` asks the writer to fade out and end; the writer sets
// `writer_ended` as it ends, for whatever reason.
struct VoiceControl {
  std::atomic<double> a{0.0};
  std::atomic<double> b{0.0};
  std::atomic<double> c{0.0};
  std::atomic<bool> running{true};
  std::atomic<bool> writer_ended{false};
};

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;

  virtual DeviceOwner owner() const = 0;
  virtual void set_owner(DeviceOwner owner) = 0;

  // Without take-over a clip is skipped while the device has an owner;
  // otherwise whatever sounds stops and the clip of the bank starts. With
  // take-over the call waits for the clip's end, at most 1.5 s.
  virtual void play_clip(std::string_view clip, bool take_over) = 0;
  // A clip started by play_clip still sounds.
  virtual bool clip_playing() const = 0;
  // Nothing while a voice owns the device. Fresh: start or keep the ride;
  // off: stop it at once; stale: let it play its end part.
  virtual void play_wheee_ride(HoldState hold) = 0;
  // Without waiting: forget a player child that has exited (or none) and
  // free the device.
  virtual void reap_player() = 0;

  // This robot's voice; none when no voice can be made.
  virtual std::optional<Timbre> load_voice_seed() = 0;
  // True when the voice holds the device after the call; a voice that
  // already plays is kept. Starting one stops whatever sounds. A voice whose
  // writer or `aplay` has ended is let go and answers false, so that the
  // next call starts it afresh.
  virtual bool spawn_theremin_voice() = 0;
  virtual bool spawn_chorale_voice(const chorale::Score& score, std::uint8_t part) = 0;

  // The running voice's control record, or empty.
  virtual std::shared_ptr<VoiceControl> voice_control() const = 0;
  // Clears the voice's running flag, lets go of its record and piece, and
  // leaves the device `releasing` until its child has gone.
  virtual void release_voice() = 0;
};

}  // namespace gaitd::sound

namespace gaitd::theremin {

// The hand in front of the depth sensor, for one tick of a theremin that is on.
struct Reading {
  // "no depth frames" when none arrived in the last 500 ms, else
  // "{} usable · {}"; the theremin's own text, valid until its next reading.
  std::string_view status;
  std::uint32_t zones = 0;
  bool hand = false;
  double distance_m = 0.0;
  // 0 at far_m … 1 at near_m; 0 without a hand.
  double closeness = 0.0;
  // The reading is repeated from an earlier frame.
  bool held = false;
};

class Theremin {
 public:
  virtual ~Theremin() = default;
  // Only a change logs WARN "theremin" {active}.
  virtual void set_enabled(bool on) = 0;
  // None while the theremin is off.
  virtual std::optional<Reading> state(zorl::Instant now) = 0;
  // A depth frame arrived less than 500 ms before `now`.
  virtual bool frames_live(zorl::Instant now) const = 0;
};

}  // namespace gaitd::theremin

namespace gaitd::chorale {

// The part of a robot that sings none.
inline constexpr std::uint8_t NO_PART = 255;

// What the chorale says for one tick.
struct ChoraleStep {
  // Present only when it differs from the last one handed out: to be sent.
  // The chorale's own, valid until its next conduct.
  const rpc::ChoraleAdvertise* advertisement = nullptr;
  std::uint8_t part = NO_PART;
  double beats = 0.0;  // position in the score; 0 without a part
  std::uint32_t voices = 0;
  // Following, but not (yet) seated or not yet in time.
  bool joining = false;
};

class Chorale {
 public:
  virtual ~Chorale() = default;
  // Logs "chorale: listening" or "chorale: stopping". A piece this build
  // lacks is no choice.
  virtual void set_listening(bool start, std::optional<std::uint8_t> piece, zorl::Instant now) = 0;
  virtual void follow(const rpc::ChoraleHeard& heard, zorl::Instant now) = 0;
  virtual ChoraleStep conduct(zorl::Instant now) = 0;
  // The piece being performed, or the last one.
  virtual const Score& score() const = 0;
  // Taking part (not Idle).
  virtual bool listening() const = 0;
};

}  // namespace gaitd::chorale

namespace gaitd::sound {

std::optional<std::string> chorale_score_from_environment();

// How the loop builds the voice's services at start-up. An empty maker means
// this build has no such service; the loop then runs without it.
struct SoundServices {
  // Cannot fail.
  std::function<std::unique_ptr<SoundPlayer>(const std::string& device,
                                             const std::filesystem::path& bank)>
      make_player;
  pet_detect::SpawnWorker spawn_pet_worker;
  // Starts the "tof-reader" thread; a theremin that never gets a frame (after
  // logging why) when it cannot.
  std::function<std::unique_ptr<theremin::Theremin>(const std::filesystem::path& socket,
                                                    const kinematics::HandSettings& settings)>
      spawn_depth_reader;
  // A score number this build lacks is dropped with its warning.
  std::function<std::unique_ptr<chorale::Chorale>(double voice_hz, std::uint32_t seed,
                                                  std::optional<std::uint8_t> score)>
      make_chorale;
  // ZORL_CHORALE_PIECE, or none when unset.
  std::function<std::optional<std::string>()> chorale_score_env = &chorale_score_from_environment;
};

}  // namespace gaitd::sound
