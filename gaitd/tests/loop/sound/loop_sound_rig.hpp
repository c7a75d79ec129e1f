/*
 * Replaces the hardware behind LoopSound with fakes that act on plain records. A test keeps a
 * Services, whose makers() gives LoopSound its factory functions; each fake they build shares a
 * record with the test, so the test can script answers before a tick and read the calls
 * afterwards, although LoopSound owns the fake. FakePlayer also keeps the rule of who has the
 * loudspeaker, through `owner`, since the steps under test depend on it. SoundRig starts LoopSound
 * in its constructor; Services must outlive a LoopSound built from it.
 */
#pragma once
// Recording stand-ins for the sound services the loop makes (player, petting
// detector, depth theremin, chorale), the settings that ask for all of them,
// and the small rigs the tests of the loop's sound steps share.

#include <gtest/gtest.h>

#include <deque>

#include "gaitd/loop/sound/loop_sound.hpp"
#include "rpc/robot_params.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"

namespace gaitd::control::sound_rig {

using namespace std::chrono_literals;
using sound::DeviceOwner;

// --- recording fakes of the voice's services ---

// What the fake player was asked, kept outside it: the loop owns the player.
struct PlayerRecord {
  std::string device;
  std::filesystem::path bank;
  // Moves from free to theremin, chorale or ride when a voice or ride begins, to releasing when it
  // is let go, and back to free on reap_player() or when a ride is switched Off. Clips leave it
  // free.
  DeviceOwner owner = DeviceOwner::free;
  std::vector<std::pair<std::string, bool>> started;  // clip, take-over
  std::vector<std::string> skipped;
  bool clip_sounding = false;
  std::vector<HoldState> rides;
  int reaps = 0;
  int voice_loads = 0;
  std::optional<sound::Timbre> voice =
      sound::Timbre{.base_hz = 200.0, .theremin_span = 0.4, .seed = 77};
  // Set to false, it makes the start of a new voice fail, which leaves the owner and both handles
  // as they were.
  bool voices_start = true;
  std::shared_ptr<sound::VoiceControl> theremin;
  std::shared_ptr<sound::VoiceControl> chorale;
  std::optional<std::uint8_t> chorale_part;
};

class FakePlayer final : public sound::SoundPlayer {
 public:
  explicit FakePlayer(std::shared_ptr<PlayerRecord> record) : r_(std::move(record)) {}

  DeviceOwner owner() const override { return r_->owner; }
  void set_owner(DeviceOwner owner) override { r_->owner = owner; }
  // A clip without take-over needs a free device, else it lands in `skipped`. One that starts
  // leaves owner free, so a second clip in the same tick starts as well.
  void play_clip(std::string_view clip, bool take_over) override {
    if (!take_over && r_->owner != DeviceOwner::free) {
      r_->skipped.emplace_back(clip);
      return;
    }
    stop_all();
    r_->started.emplace_back(std::string(clip), take_over);
  }
  bool clip_playing() const override { return r_->clip_sounding; }
  // Holds are recorded even when they change nothing, such as a second Stale while releasing;
  // calls made while the theremin or chorale has the device are not recorded.
  void play_wheee_ride(HoldState hold) override {
    if (r_->owner == DeviceOwner::theremin || r_->owner == DeviceOwner::chorale) return;
    r_->rides.push_back(hold);
    if (hold == HoldState::Fresh) r_->owner = DeviceOwner::ride;
    if (hold == HoldState::Off && r_->owner == DeviceOwner::ride) r_->owner = DeviceOwner::free;
    if (hold == HoldState::Stale && r_->owner == DeviceOwner::ride) {
      r_->owner = DeviceOwner::releasing;
    }
  }
  void reap_player() override {
    ++r_->reaps;
    r_->owner = DeviceOwner::free;
  }
  std::optional<sound::Timbre> load_voice_seed() override {
    ++r_->voice_loads;
    return r_->voice;
  }
  bool spawn_theremin_voice() override {
    // A repeated call keeps the running voice and its VoiceControl. The handle is tested too,
    // because set_owner() can name the theremin without one.
    if (r_->owner == DeviceOwner::theremin && r_->theremin) return true;
    if (!r_->voices_start) return false;
    // Comes before the new handle is made: stop_all() clears both handles and the owner, and would
    // wipe it afterwards.
    stop_all();
    r_->theremin = std::make_shared<sound::VoiceControl>();
    r_->owner = DeviceOwner::theremin;
    return true;
  }
  bool spawn_chorale_voice(const chorale::Score&, std::uint8_t part) override {
    // A change of part counts as a new voice: with part 3 singing, a call for 2 stops it and makes
    // a fresh control.
    if (r_->owner == DeviceOwner::chorale && r_->chorale && r_->chorale_part == part) return true;
    if (!r_->voices_start) return false;
    stop_all();
    r_->chorale = std::make_shared<sound::VoiceControl>();
    r_->chorale_part = part;
    r_->owner = DeviceOwner::chorale;
    return true;
  }
  std::shared_ptr<sound::VoiceControl> voice_control() const override {
    return r_->theremin ? r_->theremin : r_->chorale;
  }
  void release_voice() override {
    // Cleared before the handles go, so that a copy of the pointer kept by a test shows the voice
    // was told to stop.
    if (const auto control = voice_control()) control->running.store(false);
    drop_voices();
    r_->owner = DeviceOwner::releasing;
  }

 private:
  void drop_voices() {
    r_->theremin.reset();
    r_->chorale.reset();
  }
  void stop_all() {
    drop_voices();
    r_->owner = DeviceOwner::free;
  }
  std::shared_ptr<PlayerRecord> r_;
};

struct DetectorRecord {
  std::string capture;
  std::filesystem::path model;
  std::deque<pet_detect::PettingEvent> petting;
  std::deque<pet_detect::SoundClass> ambient;
};

class FakeDetector final : public pet_detect::PetDetector {
 public:
  explicit FakeDetector(std::shared_ptr<DetectorRecord> record) : r_(std::move(record)) {}
  std::optional<pet_detect::PettingEvent> try_petting() override { return next(r_->petting); }
  std::optional<pet_detect::SoundClass> try_ambient() override { return next(r_->ambient); }

 private:
  // Hands out scripted events oldest first, then nullopt, so a caller that drains the queue comes
  // to an end. The copy is taken before pop_front() destroys the element.
  template <class T>
  static std::optional<T> next(std::deque<T>& queue) {
    if (queue.empty()) return std::nullopt;
    T front = queue.front();
    queue.pop_front();
    return front;
  }
  std::shared_ptr<DetectorRecord> r_;
};

struct ThereminRecord {
  std::filesystem::path socket;
  kinematics::HandSettings settings;
  std::vector<bool> switched;
  bool on = false;
  bool frames_live = true;
  theremin::Reading reading;
};

class FakeTheremin final : public theremin::Theremin {
 public:
  explicit FakeTheremin(std::shared_ptr<ThereminRecord> record) : r_(std::move(record)) {}
  void set_enabled(bool on) override {
    r_->switched.push_back(on);
    r_->on = on;
  }
  // While switched off there is no reading, whatever the record holds; frames_live() does not look
  // at the switch.
  std::optional<theremin::Reading> state(zorl::Instant) override {
    if (!r_->on) return std::nullopt;
    return r_->reading;
  }
  bool frames_live(zorl::Instant) const override { return r_->frames_live; }

 private:
  std::shared_ptr<ThereminRecord> r_;
};

struct ChoraleRecord {
  double voice_hz = 0.0;
  std::uint32_t seed = 0;
  std::optional<std::uint8_t> score;
  std::vector<std::pair<bool, std::optional<std::uint8_t>>> listening_calls;
  std::vector<std::string> followed;  // `from` of each heard beacon
  bool listening = false;
  // Returned by conduct() on each call until a test changes it. Its advertisement pointer must
  // refer to something that outlives the tick, hence `advert` beside it.
  chorale::ChoraleStep next;
  rpc::ChoraleAdvertise advert;  // what `next` points to, when it advertises
  chorale::Score performed;
};

class FakeChorale final : public chorale::Chorale {
 public:
  explicit FakeChorale(std::shared_ptr<ChoraleRecord> record) : r_(std::move(record)) {}
  void set_listening(bool start, std::optional<std::uint8_t> score, zorl::Instant) override {
    r_->listening_calls.emplace_back(start, score);
    r_->listening = start;
  }
  void follow(const rpc::ChoraleHeard& heard, zorl::Instant) override {
    r_->followed.push_back(heard.from);
  }
  chorale::ChoraleStep conduct(zorl::Instant) override { return r_->next; }
  const chorale::Score& score() const override { return r_->performed; }
  bool listening() const override { return r_->listening; }

 private:
  std::shared_ptr<ChoraleRecord> r_;
};

// Every service present, each recording into its own record; a maker that
// was never called leaves its record empty.
struct Services {
  std::shared_ptr<PlayerRecord> player = std::make_shared<PlayerRecord>();
  std::shared_ptr<DetectorRecord> detector = std::make_shared<DetectorRecord>();
  std::shared_ptr<ThereminRecord> theremin = std::make_shared<ThereminRecord>();
  std::shared_ptr<ChoraleRecord> chorale = std::make_shared<ChoraleRecord>();
  std::optional<std::string> score_env;
  std::optional<std::string> worker_error;
  int made = 0;

  // The lambdas capture this Services by address and read it when called, so score_env and
  // worker_error may be set after makers(), but the object must not move.
  sound::SoundServices makers() {
    sound::SoundServices services;
    services.make_player = [this](const std::string& device, const std::filesystem::path& bank) {
      ++made;
      player->device = device;
      player->bank = bank;
      return std::make_unique<FakePlayer>(player);
    };
    // The return type is spelled out because the two returns, a failure and a unique_ptr, have
    // different types. A failed start counts in `made` but leaves the record empty.
    services.spawn_pet_worker = [this](const std::string& capture,
                                       const std::filesystem::path& model)
        -> zorl::Result<std::unique_ptr<pet_detect::PetDetector>> {
      ++made;
      if (worker_error) return zorl::fail(*worker_error);
      detector->capture = capture;
      detector->model = model;
      return std::make_unique<FakeDetector>(detector);
    };
    services.spawn_depth_reader = [this](const std::filesystem::path& socket,
                                         const kinematics::HandSettings& settings) {
      ++made;
      theremin->socket = socket;
      theremin->settings = settings;
      return std::make_unique<FakeTheremin>(theremin);
    };
    services.make_chorale = [this](double hz, std::uint32_t seed,
                                   std::optional<std::uint8_t> score) {
      ++made;
      chorale->voice_hz = hz;
      chorale->seed = seed;
      chorale->score = score;
      return std::make_unique<FakeChorale>(chorale);
    };
    services.chorale_score_env = [this] { return score_env; };
    return services;
  }
};

// Audio on with every feature asked for, the petting model in `folder`.
inline gaitd_params::Params all_features(const testing::TempFolder& folder) {
  gaitd_params::Params params = gaitd_params::Params::defaults();
  params.policy.enabled = false;
  params.policy.walk = "/nonexistent/walk.onnx";
  params.audio.enabled = true;
  params.audio.device = "plughw:test";
  params.audio.bank = folder / "bank";
  params.audio.greet = true;
  params.audio.pet_detect = true;
  // The file must exist for detection to start; its text is no real model, and FakeDetector never
  // opens it.
  params.audio.pet_model = folder.write("pet.onnx", "model");
  params.theremin.enabled = true;
  params.theremin.socket = folder / "tof.sock";
  params.chorale.accept = true;
  return params;
}

inline std::vector<std::string> clip_names(const PlayerRecord& record) {
  std::vector<std::string> names;
  for (const auto& [clip, take_over] : record.started) names.push_back(clip);
  return names;
}

// Keeps log order and repeats, so two "ambient sound" lines come back as two, and drops messages
// that other code may log.
inline std::vector<std::string> messages_of_this_module(const zorl::log::Capture& capture) {
  static const std::vector<std::string> ours = {"petting detection listening",
                                                "petting detection unavailable",
                                                "chorale: this robot will sing with others",
                                                "petting started",
                                                "petting detected (ignored: busy or down)",
                                                "petting ended",
                                                "ambient sound"};
  std::vector<std::string> found;
  for (const auto& line : capture.records()) {
    if (std::ranges::find(ours, line.message) != ours.end()) found.push_back(line.message);
  }
  return found;
}

// The loop's sound steps alone, every feature on, on a manual clock.
struct SoundRig {
  testing::TempFolder folder;
  Services services;
  zorl::ManualClock clock;
  Intents intents{clock};
  LoopSound sound{services.makers(), 20ms};

  // Greeting is off by default, so `started` is empty when a test begins and holds its own clips
  // alone.
  explicit SoundRig(bool greet = false) {
    gaitd_params::Params params = all_features(folder);
    params.audio.greet = greet;
    sound.start(params);
  }
  void request(rpc::SoundTag tag, std::optional<bool> hold = std::nullopt) {
    intents.request_sound(static_cast<std::uint8_t>(tag), hold);
  }
};

}  // namespace gaitd::control::sound_rig
