#pragma once
// What the control loop asks of the robot's voice: the sound player with its
// clips, ride and singing voices, the theremin behind the depth reader, and
// the chorale. The loop decides when the robot sounds; these produce the
// sound on threads and child processes of their own.
//
// Threading: each object is owned by the control loop and called from the
// control thread only; no call waits for long (a clip with take-over waits
// for its end, at most 0.5 s). The voice control records are the exception:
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

#include "gaitd/chorale/score.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/loop/sound/pet_detector.hpp"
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

// Shared between the loop (writer) and the voice's thread (reader).
struct ThereminControl {
  std::atomic<double> note_hz{0.0};
  std::atomic<double> gain{0.0};
  std::atomic<double> closeness{0.0};
  std::atomic<bool> running{true};
};

struct ChoraleControl {
  std::atomic<double> position{0.0};
  std::atomic<double> gain{0.0};
  std::atomic<bool> running{true};
};

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;

  virtual DeviceOwner owner() const = 0;
  virtual void set_owner(DeviceOwner owner) = 0;

  // Without take-over a clip is skipped while the device has an owner;
  // otherwise whatever sounds stops and the clip of the bank starts. With
  // take-over the call waits for the clip's end, at most 0.5 s.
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
  // True while the voice runs (at once when it already owns the device);
  // starting one stops whatever sounds.
  virtual bool spawn_theremin_voice() = 0;
  virtual bool spawn_chorale_voice(const Timbre& timbre, std::uint8_t part) = 0;

  // The running voice's control record, or empty.
  virtual std::shared_ptr<ThereminControl> theremin_control() const = 0;
  virtual std::shared_ptr<ChoraleControl> chorale_control() const = 0;
  // Forgets both control records; the writer thread ends on its cleared flag.
  virtual void drop_voice_controls() = 0;
};

}  // namespace gaitd::sound

namespace gaitd::theremin {

// The hand in front of the depth sensor, for one tick of a theremin that is on.
struct Reading {
  // "no depth frames" when none arrived in the last 500 ms, else
  // "{} usable · {}".
  std::string status;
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

// What the chorale says for one tick.
struct Conducted {
  std::optional<rpc::ChoraleBeacon> beacon;  // to send to the other robots
  std::optional<std::uint8_t> part;          // none while this robot is silent
  double position = 0.0;
};

class Chorale {
 public:
  virtual ~Chorale() = default;
  // Logs "chorale: listening" or "chorale: stopping".
  virtual void set_listening(bool start, std::optional<std::uint8_t> score, zorl::Instant now) = 0;
  virtual void follow(const rpc::ChoraleHeard& heard, zorl::Instant now) = 0;
  virtual Conducted conduct(zorl::Instant now) = 0;
  virtual std::span<const ScoreNote> notes() const = 0;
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
  // Starts the "tof-reader" thread; none (after logging why) when it cannot.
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
