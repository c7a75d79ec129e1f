/*
 * Tests the sound steps of the control loop from start-up to whole ticks, with fakes in place of
 * player, petting detector, theremin and chorale. LoopSound owns the fakes, while tests keep the
 * records they share: answers go in before a call and effects are read after it. start() builds
 * the services, requests() serves clips, ride and petting and collects a released player, and
 * voices() drives theremin, chorale, mouth and head. SoundRig tests call these two steps directly;
 * LoopRig reaches them through ControlLoop::tick(). Both rigs use a manual clock and a 20 ms
 * period.
 */
#include "gaitd/loop/sound/loop_sound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "gaitd/loop/control_loop.hpp"
#include "gaitd/sound/shaped_level.hpp"
#include "rpc/robot_params.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/fake_body.hpp"
#include "zorl_control/body/safety.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;
using sound::DeviceOwner;
using zorl_control::io::FakeBody;

// --- recording fakes of the voice's services ---

// What the fake player was asked, kept outside it: the loop owns the player.
struct PlayerRecord {
  std::string device;
  std::filesystem::path bank;
  // Says who has the loudspeaker. Clips do not claim it; a ride and the two voices do, and a
  // released voice or stale ride leaves it at releasing until reap_player().
  DeviceOwner owner = DeviceOwner::free;
  std::vector<std::pair<std::string, bool>> started;  // clip, take-over
  std::vector<std::string> skipped;
  bool clip_sounding = false;
  // One entry per call that got past the theremin and chorale check, so its length also shows how
  // often the ride was asked for.
  std::vector<HoldState> rides;
  int reaps = 0;
  int voice_loads = 0;
  std::optional<sound::Timbre> voice =
      sound::Timbre{.base_hz = 200.0, .theremin_span = 0.4, .seed = 77};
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
  void play_clip(std::string_view clip, bool take_over) override {
    // A clip that may not take over gives way to any owner but free. It is noted as skipped and
    // not kept for later.
    if (!take_over && r_->owner != DeviceOwner::free) {
      r_->skipped.emplace_back(clip);
      return;
    }
    // Ends a voice or ride first: with take-over a clip may start while one has the device, and
    // afterwards owner is free.
    stop_all();
    r_->started.emplace_back(std::string(clip), take_over);
  }
  bool clip_playing() const override { return r_->clip_sounding; }
  void play_wheee_ride(HoldState hold) override {
    // The theremin and chorale outrank the ride, so a wheee hold during either leaves no trace in
    // rides.
    if (r_->owner == DeviceOwner::theremin || r_->owner == DeviceOwner::chorale) return;
    r_->rides.push_back(hold);
    if (hold == HoldState::Fresh) r_->owner = DeviceOwner::ride;
    // Off frees the device at once, whereas Stale leaves it releasing for the ending to play out.
    // Both need owner to be ride, so a repeated Stale changes nothing.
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
    // Calling again while the theremin sounds keeps the same control. Both conditions are needed,
    // as set_owner() can change the owner alone.
    if (r_->owner == DeviceOwner::theremin && r_->theremin) return true;
    if (!r_->voices_start) return false;
    // Must come before the assignments below, as it resets both handles and sets owner to free.
    stop_all();
    r_->theremin = std::make_shared<sound::VoiceControl>();
    r_->owner = DeviceOwner::theremin;
    return true;
  }
  bool spawn_chorale_voice(const chorale::Score&, std::uint8_t part) override {
    // The part is compared too, since one voice sings one part: going from 3 to 2 builds a new
    // control. The score is not looked at.
    if (r_->owner == DeviceOwner::chorale && r_->chorale && r_->chorale_part == part) return true;
    if (!r_->voices_start) return false;
    stop_all();
    r_->chorale = std::make_shared<sound::VoiceControl>();
    r_->chorale_part = part;
    r_->owner = DeviceOwner::chorale;
    return true;
  }
  // Each spawn clears both handles before setting its own, so after a spawn just one is set; null
  // means no voice is running.
  std::shared_ptr<sound::VoiceControl> voice_control() const override {
    return r_->theremin ? r_->theremin : r_->chorale;
  }
  void release_voice() override {
    // Goes through the control while the handle is still there. A test that copied the pointer
    // earlier can then see running turn false.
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
  // Takes the oldest event, by value, before removing it. An empty queue gives nullopt, which lets
  // requests() drain both queues in one call.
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
  // The record's reading is withheld until set_enabled(true), as a test may fill it in before the
  // theremin is switched on.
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
  // The same step is returned on each conduct() call; the fill order is advertisement, part,
  // beats, voices, joining.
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

  // The makers hold a pointer to this object, not copies of its fields. Services therefore has to
  // outlive the LoopSound or loop that keeps them, and must stay where it is.
  sound::SoundServices makers() {
    sound::SoundServices services;
    services.make_player = [this](const std::string& device, const std::filesystem::path& bank) {
      ++made;
      player->device = device;
      player->bank = bank;
      return std::make_unique<FakePlayer>(player);
    };
    // Failure and success return different types, so the lambda states its result type. On failure
    // capture and model stay empty in the record.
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
gaitd_params::Params all_features(const testing::TempFolder& folder) {
  gaitd_params::Params params = gaitd_params::Params::defaults();
  params.policy.enabled = false;
  // Kept off and pointed at no file, so loop tests run without a walk model unless they put one
  // in.
  params.policy.walk = "/nonexistent/walk.onnx";
  params.audio.enabled = true;
  params.audio.device = "plughw:test";
  params.audio.bank = folder / "bank";
  params.audio.greet = true;
  params.audio.pet_detect = true;
  // Written for real because start() passes over a path without a file. The content is a dummy,
  // which no fake reads.
  params.audio.pet_model = folder.write("pet.onnx", "model");
  params.theremin.enabled = true;
  params.theremin.socket = folder / "tof.sock";
  params.chorale.accept = true;
  return params;
}

std::vector<std::string> clip_names(const PlayerRecord& record) {
  std::vector<std::string> names;
  for (const auto& [clip, take_over] : record.started) names.push_back(clip);
  return names;
}

// Filters by exact text and keeps order and repeats. A new log message in the sound steps has to
// be added to `ours`, or these checks will not see it.
std::vector<std::string> messages_of_this_module(const zorl::log::Capture& capture) {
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

// --- start-up ---

TEST(LoopSoundStartup, EveryFeatureComesUpFromItsSettings) {
  testing::TempFolder folder;
  Services services;
  services.score_env = "+2";
  zorl::log::Capture capture;
  LoopSound sound(services.makers(), 20ms);
  sound.start(all_features(folder));

  EXPECT_EQ(services.player->device, "plughw:test");
  EXPECT_EQ(services.player->bank, folder / "bank");
  EXPECT_EQ(services.detector->capture, "plughw:test,0");
  EXPECT_EQ(services.detector->model, folder / "pet.onnx");
  EXPECT_EQ(services.theremin->socket, folder / "tof.sock");
  EXPECT_EQ(services.theremin->settings, gaitd_params::ThereminParams{}.hand_settings());
  EXPECT_TRUE(services.theremin->switched.empty()) << "the theremin starts off";
  EXPECT_EQ(services.chorale->voice_hz, 200.0);
  EXPECT_EQ(services.chorale->seed, 77u);
  EXPECT_EQ(services.chorale->score, std::optional<std::uint8_t>(2));
  EXPECT_TRUE(services.chorale->listening_calls.empty()) << "the chorale starts not listening";
  EXPECT_EQ(services.player->started,
            (std::vector<std::pair<std::string, bool>>{{"greet", false}}));

  const auto listening = capture.with_message("petting detection listening");
  ASSERT_EQ(listening.size(), 1u);
  EXPECT_EQ(listening[0].level, zorl::log::Level::warn);
  EXPECT_EQ(listening[0].field("model"), (folder / "pet.onnx").string());
  EXPECT_EQ(capture.with_message("chorale: this robot will sing with others").size(), 1u);
  EXPECT_TRUE(sound.has_player() && sound.has_detector() && sound.has_theremin() &&
              sound.has_chorale());
}

// The audio setting gates everything: theremin and chorale are enabled in these settings too, yet
// no maker runs, which made == 0 shows.
TEST(LoopSoundStartup, AudioOffMeansNoSoundAtAllAndTagsStayPending) {
  testing::TempFolder folder;
  Services services;
  zorl::ManualClock clock;
  Intents intents{clock};
  zorl::log::Capture capture;
  gaitd_params::Params params = all_features(folder);
  params.audio.enabled = false;
  LoopSound sound(services.makers(), 20ms);
  sound.start(params);
  intents.request_sound(static_cast<std::uint8_t>(rpc::SoundTag::coo), std::nullopt);
  // Without a player the step leaves the tags where they are, so the coo bit outlives the call.
  sound.requests(intents, {});

  EXPECT_EQ(services.made, 0) << "no player, detector, theremin or chorale";
  EXPECT_FALSE(sound.has_player());
  EXPECT_TRUE(messages_of_this_module(capture).empty());
  EXPECT_NE(intents.sound_bits.load(), 0u) << "requested tags are never taken";
}

// The rows go from no model to a running worker. The first two are silent, as nothing was tried; a
// worker that was asked and failed gives the unavailable message.
TEST(LoopSoundStartup, PettingDetectionNeedsAModelFileAndAWorker) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> model;  // relative to the folder, or "none"
    std::optional<std::string> worker_error;
    bool detector;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"model switched off", std::filesystem::path("none"), std::nullopt, false, {}},
      {"no file at the path", std::filesystem::path("missing.onnx"), std::nullopt, false, {}},
      {"worker fails",
       std::filesystem::path("pet.onnx"),
       "ONNX Runtime will not load",
       false,
       {"petting detection unavailable"}},
      {"worker starts",
       std::filesystem::path("pet.onnx"),
       std::nullopt,
       true,
       {"petting detection listening"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    Services services;
    services.worker_error = c.worker_error;
    gaitd_params::Params params = all_features(folder);
    // Each row gets its own folder in which all_features() has written pet.onnx, so missing.onnx
    // is absent and pet.onnx present by construction.
    params.audio.pet_model = *c.model == "none" ? *c.model : folder.path() / *c.model;
    zorl::log::Capture capture;
    LoopSound sound(services.makers(), 20ms);
    sound.start(params);
    EXPECT_EQ(sound.has_detector(), c.detector);
    std::vector<std::string> logged;
    for (const auto& message : messages_of_this_module(capture)) {
      if (message.starts_with("petting")) logged.push_back(message);
    }
    EXPECT_EQ(logged, c.logged);
    if (c.worker_error) {
      EXPECT_EQ(capture.with_message("petting detection unavailable")[0].field("error"),
                *c.worker_error);
    }
  }
}

TEST(LoopSoundStartup, NoVoiceMeansNoChoraleAndNoGreetingWhenNotAsked) {
  testing::TempFolder folder;
  Services services;
  // load_voice_seed() now returns nullopt, and start() leaves the chorale out without logging that
  // it will sing.
  services.player->voice.reset();
  gaitd_params::Params params = all_features(folder);
  params.audio.greet = false;
  zorl::log::Capture capture;
  LoopSound sound(services.makers(), 20ms);
  sound.start(params);
  EXPECT_FALSE(sound.has_chorale());
  EXPECT_TRUE(capture.with_message("chorale: this robot will sing with others").empty());
  EXPECT_TRUE(services.player->started.empty());
}

// The value must fit a byte after one optional plus: "255" gives 255, "256" nothing. Leading zeros
// do not mean octal, so "007" is 7, and spaces, a second sign or trailing text spoil the whole
// string.
TEST(LoopSoundStartup, PreferredScoreIsADecimalByteWithAnOptionalPlus) {
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<std::uint8_t>>> cases =
      {
          {"+2", 2},
          {"2", 2},
          {"7", 7},
          {"0", 0},
          {"255", 255},
          {"007", 7},
          {"-1", std::nullopt},
          {"256", std::nullopt},
          {"seven", std::nullopt},
          {"", std::nullopt},
          {"+", std::nullopt},
          {"++2", std::nullopt},
          {"+-2", std::nullopt},
          {" 2", std::nullopt},
          {"2 ", std::nullopt},
          {"2.0", std::nullopt},
          {"99999999999999999999", std::nullopt},
          {std::nullopt, std::nullopt},
      };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(preferred_score(text), want) << (text ? *text : "(unset)");
  }
}

// --- tick step 9 ---

struct SoundRig {
  testing::TempFolder folder;
  Services services;
  zorl::ManualClock clock;
  Intents intents{clock};
  LoopSound sound{services.makers(), 20ms};

  explicit SoundRig(bool greet = false) {
    gaitd_params::Params params = all_features(folder);
    params.audio.greet = greet;
    sound.start(params);
  }
  // A hold of nullopt is a plain request; for the wheee tag it starts or renews the ride, and
  // false ends it.
  void request(rpc::SoundTag tag, std::optional<bool> hold = std::nullopt) {
    intents.request_sound(static_cast<std::uint8_t>(tag), hold);
  }
};

// Requests collect as bits until requests() takes them. The tag order, not the call order, decides
// the playing order, and the two coo requests fall together into one.
TEST(LoopSoundTick, TagsOfOneTickPlayInTagOrderEachOnce) {
  SoundRig rig;
  rig.request(rpc::SoundTag::coo);
  rig.request(rpc::SoundTag::alarm);
  rig.request(rpc::SoundTag::coo);
  rig.sound.requests(rig.intents, {});
  // "alarm" starts and "coo", started after it, cuts it off.
  EXPECT_EQ(clip_names(*rig.services.player), (std::vector<std::string>{"alarm", "coo"}));
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(rig.services.player->started.size(), 2u) << "each request is taken once";
  for (const auto& [clip, take_over] : rig.services.player->started) EXPECT_FALSE(take_over);
}

// The queue keeps repeats, unlike the tag bits, so two chirps are heard as two. One leaves the
// queue per call, and none while clip_playing() is true; the fake does not set that flag, so the
// test flips it.
TEST(LoopSoundTick, QueuedClipsAreHeardOneAfterAnother) {
  SoundRig rig;
  rig.sound.queued_clips().push("chirp");
  rig.sound.queued_clips().push("chirp");
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(clip_names(*rig.services.player), (std::vector<std::string>{"chirp"}));
  rig.services.player->clip_sounding = true;
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(rig.services.player->started.size(), 1u) << "the second waits for the first's end";
  rig.services.player->clip_sounding = false;
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(clip_names(*rig.services.player), (std::vector<std::string>{"chirp", "chirp"}));
  EXPECT_TRUE(rig.sound.queued_clips().waiting().empty());
}

// A hold lasts less than 300 ms after its last renewal. Renewed at 200 ms, it is still fresh at
// 499 ms and stale at 500 ms, when the device goes to releasing. The call after that reports Stale
// again and reaps the player once.
TEST(LoopSoundTick, TheRideFollowsTheHoldAndIsCollectedWhenDone) {
  SoundRig rig;
  rig.request(rpc::SoundTag::wheee);
  rig.sound.requests(rig.intents, {});
  rig.clock.advance(200ms);
  rig.request(rpc::SoundTag::wheee);  // renewed in time
  rig.sound.requests(rig.intents, {});
  rig.clock.advance(299ms);
  rig.sound.requests(rig.intents, {});
  rig.request(rpc::SoundTag::peck);  // skipped: the ride has the device
  rig.clock.advance(1ms);
  rig.sound.requests(rig.intents, {});  // 300 ms without renewal: the ending
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::releasing);
  rig.sound.requests(rig.intents, {});  // the finished player is collected
  const auto& player = *rig.services.player;
  EXPECT_EQ(player.rides,
            (std::vector<HoldState>{HoldState::Fresh, HoldState::Fresh, HoldState::Fresh,
                                    HoldState::Stale, HoldState::Stale}));
  EXPECT_EQ(player.skipped, (std::vector<std::string>{"peck"}));
  EXPECT_EQ(player.reaps, 1);
  EXPECT_EQ(player.owner, DeviceOwner::free);
}

// Both ways give Off instead of Stale, so the device is free in the same tick and there is nothing
// to reap. Powering off wins although the hold is still fresh.
TEST(LoopSoundTick, AReleasedHoldOrAPowerOffStopsTheRideAtOnce) {
  for (const bool power_off : {false, true}) {
    SCOPED_TRACE(power_off ? "powering off" : "hold set false");
    SoundRig rig;
    rig.request(rpc::SoundTag::wheee);
    rig.sound.requests(rig.intents, {});
    if (!power_off) rig.request(rpc::SoundTag::wheee, false);
    rig.sound.requests(rig.intents, {.powering_off = power_off});
    EXPECT_EQ(rig.services.player->rides,
              (std::vector<HoldState>{HoldState::Fresh, HoldState::Off}));
    EXPECT_EQ(rig.services.player->owner, DeviceOwner::free);
  }
}

// Being busy changes the log text, its level and the coo, but not the draining: all four events
// are taken in the one call, so an ignored petting is not answered later.
TEST(LoopSoundTick, PettingCoosUnlessTheRobotIsBusyOrDown) {
  using pet_detect::PettingEvent;
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "busy or down" : "free");
    SoundRig rig;
    rig.services.detector->petting = {PettingEvent::started, PettingEvent::ended};
    rig.services.detector->ambient = {pet_detect::SoundClass::Voice, pet_detect::SoundClass::Noise};
    zorl::log::Capture capture;
    rig.sound.requests(rig.intents, {.petting_ignored = ignored});

    const std::vector<std::string> want_first =
        ignored ? std::vector<std::string>{"petting detected (ignored: busy or down)"}
                : std::vector<std::string>{"petting started"};
    auto logged = messages_of_this_module(capture);
    EXPECT_EQ(logged, (std::vector<std::string>{want_first[0], "petting ended", "ambient sound",
                                                "ambient sound"}));
    EXPECT_EQ(capture.with_message(want_first[0])[0].level,
              ignored ? zorl::log::Level::debug : zorl::log::Level::info);
    const auto ambient = capture.with_message("ambient sound");
    EXPECT_EQ(ambient[0].field("event"), "Voice");
    EXPECT_EQ(ambient[1].field("event"), "Noise");
    EXPECT_EQ(clip_names(*rig.services.player),
              ignored ? std::vector<std::string>{} : std::vector<std::string>{"coo"});
    EXPECT_TRUE(rig.services.detector->petting.empty());
  }
}

// A generated model whose every action is 0.5.
std::filesystem::path walk_model(const testing::TempFolder& folder) {
  ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
  layout.constant_action = 0.5f;
  auto made = ::testing::make_interface_model(folder.path(), "walk.onnx", layout);
  // EXPECT_TRUE, since ASSERT_TRUE does not compile in a function that returns a value; on failure
  // the path is empty.
  EXPECT_TRUE(made) << made.error().text;
  return made.value_or("");
}

// petting_ignored() combines the fall flag with the controller's state. Without a controller the
// flag alone decides; with one, a ground pick, a scripted move or rising also count, while sitting
// does not.
TEST(LoopSoundTick, PettingIsIgnoredWhileDownOrBusyButNotWhileSeated) {
  using zorl_control::policy::PolicyController;
  using zorl_control::policy::SitState;
  testing::TempFolder folder;
  const auto model = walk_model(folder);
  struct Case {
    const char* name;
    bool fallen;
    bool with_controller;
    std::function<void(PolicyController&)> put;
    bool ignored;
  };
  const std::vector<Case> cases = {
      {"up, no controller", false, false, {}, false},
      {"fallen, no controller", true, false, {}, true},
      {"standing", false, true, [](PolicyController&) {}, false},
      {"fallen", true, true, [](PolicyController&) {}, true},
      {"ground pick", false, true, [](PolicyController& c) { c.set_ground_pick(true, 0.0); }, true},
      {"scripted move", false, true, [](PolicyController& c) { ASSERT_TRUE(c.start_skill(0)); },
       true},
      {"rising", false, true, [](PolicyController& c) { c.set_sit_state(SitState::rising); }, true},
      {"seated", false, true, [](PolicyController& c) { c.set_sit_state(SitState::sitting); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so a skill or sit state put in by one row cannot reach the next.
    std::optional<PolicyController> controller;
    if (c.with_controller) {
      auto policies = zorl_control::policy::PolicySet::load({model, {model}}, 0.05);
      ASSERT_TRUE(policies) << policies.error().text();
      controller.emplace(zorl_control::policy::ControllerTuning{}, std::move(*policies),
                         std::vector<gaitd_params::SkillDef>{{.name = "wave", .duration = 2.0}},
                         nullptr);
      c.put(*controller);
    }
    EXPECT_EQ(petting_ignored(c.fallen, controller), c.ignored);
  }
}

// --- tick step 18 ---

TEST(LoopSoundTheremin, TheHandPlaysTheNoteAndOpensTheMouth) {
  SoundRig rig;
  auto shared = SharedState::create({}, rig.clock).value();
  rig.services.theremin->reading = {"12 usable · 4", 12, true, 0.3, 0.5, false};
  rig.intents.request_theremin(true);
  rpc::RobotState state;
  const auto mouth = rig.sound.voices(rig.intents, *shared,
                                      {.now = rig.clock.now(), .mouth_allowed = true}, state);

  const double note = sound::shaped_level(*rig.services.player->voice, 0.5);
  EXPECT_EQ(rig.services.theremin->switched, (std::vector<bool>{true}));
  ASSERT_TRUE(rig.services.player->theremin);
  EXPECT_DOUBLE_EQ(rig.services.player->theremin->a.load(), note);
  EXPECT_EQ(rig.services.player->theremin->b.load(), 1.0);
  EXPECT_EQ(rig.services.player->theremin->c.load(), 0.5);
  EXPECT_EQ(mouth.target, zorl_control::safety::mouth_target_from_opening(0.5));
  EXPECT_TRUE(mouth.intent_ignored);
  EXPECT_TRUE(shared->depth_frames_live.load());
  ASSERT_TRUE(state.theremin);
  EXPECT_EQ(state.theremin->note_hz, note);
  EXPECT_EQ(state.theremin->hand_range_m, 0.3);
  EXPECT_EQ(state.theremin->sensor, "12 usable · 4");

  // The hand goes: silent, the note kept for the next hand, the mouth closed.
  rig.services.theremin->reading = {"no depth frames", 0, false, 0.0, 0.0, false};
  rig.services.theremin->frames_live = false;
  // A fresh state, so the absent note_hz checked below cannot be mixed up with the value written
  // to the first one.
  rpc::RobotState quiet;
  const auto closed = rig.sound.voices(rig.intents, *shared,
                                       {.now = rig.clock.now(), .mouth_allowed = true}, quiet);
  EXPECT_DOUBLE_EQ(rig.services.player->theremin->a.load(), note);
  EXPECT_EQ(rig.services.player->theremin->b.load(), 0.0);
  EXPECT_EQ(rig.services.player->theremin->c.load(), 0.0);
  EXPECT_EQ(closed.target, zorl_control::safety::mouth_target_from_opening(0.0));
  EXPECT_FALSE(quiet.theremin->note_hz);
  EXPECT_FALSE(shared->depth_frames_live.load());
}

TEST(LoopSoundTheremin, OffReleasesTheVoiceWhichIsThenCollected) {
  SoundRig rig;
  auto shared = SharedState::create({}, rig.clock).value();
  rig.services.theremin->reading.hand = true;
  rig.intents.request_theremin(true);
  rpc::RobotState state;
  rig.sound.voices(rig.intents, *shared, {.now = rig.clock.now()}, state);
  // Copied now because release_voice() drops the record's pointer; the copy is what still shows
  // running going false.
  const auto control = rig.services.player->theremin;
  ASSERT_TRUE(control);
  rig.intents.request_theremin(false);
  const auto off = rig.sound.voices(rig.intents, *shared, {.now = rig.clock.now()}, state);
  EXPECT_FALSE(control->running.load());
  EXPECT_FALSE(rig.services.player->theremin);
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::releasing);
  EXPECT_FALSE(off.intent_ignored) << "the mouth intent counts again";
  // Collection happens in requests(), not in voices(): reaps is 1 after this call, which finds
  // owner at releasing.
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(rig.services.player->reaps, 1);
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::free);
}

TEST(LoopSoundTheremin, TheNoteSpansTheVoiceGeometricallyFromClosenessZeroToOne) {
  const sound::Timbre voice{.base_hz = 200.0, .theremin_span = 0.4, .seed = 1};
  // Here 170 and 360 Hz. The middle is their geometric mean, about 247.4, not the plain mean of
  // 265, so equal hand steps make equal pitch ratios. Closeness -0.3 and 1.7 are held to the two
  // ends.
  const double low = 0.85 * 200.0, high = 200.0 * (1.6 + 0.5 * 0.4);
  const std::vector<std::pair<double, double>> cases = {
      {0.0, low}, {1.0, high}, {0.5, std::sqrt(low * high)}, {-0.3, low}, {1.7, high}};
  for (const auto& [closeness, hz] : cases) {
    EXPECT_NEAR(sound::shaped_level(voice, closeness), hz, 1e-9) << "closeness " << closeness;
  }
}

// A failed start leaves no voice and no owner, and no memory of the failure either, so the next
// tick with a hand tries again.
TEST(LoopSoundTheremin, AVoiceThatCannotStartIsAskedAgainNextTick) {
  SoundRig rig;
  auto shared = SharedState::create({}, rig.clock).value();
  rig.services.theremin->reading.hand = true;
  rig.services.player->voices_start = false;
  // Start-up has already loaded the voice for the chorale, hence the difference below.
  const int loads_at_start = rig.services.player->voice_loads;
  rig.intents.request_theremin(true);
  rpc::RobotState state;
  rig.sound.voices(rig.intents, *shared, {.now = rig.clock.now()}, state);
  EXPECT_FALSE(rig.services.player->theremin);
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::free);
  rig.services.player->voices_start = true;
  rig.sound.voices(rig.intents, *shared, {.now = rig.clock.now()}, state);
  ASSERT_TRUE(rig.services.player->theremin);
  EXPECT_EQ(rig.services.player->theremin->b.load(), 1.0);
  EXPECT_EQ(rig.services.player->voice_loads - loads_at_start, 2)
      << "the voice is asked on every tick with a hand";
}

TEST(LoopSoundChorale, VowelsOpenTheMouthThenCloseForTheLastPart) {
  // A soprano note from 0 to 1: t is its progress.
  const std::vector<std::tuple<std::uint8_t, double, double>> cases = {
      {0, 0.5, 0.9},   {0, 0.95, 0.18}, {1, 0.5, 0.65},  {1, 0.95, 0.13}, {2, 0.5, 0.45},
      {2, 0.95, 0.09}, {3, 0.5, 0.55},  {3, 0.95, 0.11}, {4, 0.5, 0.35},  {4, 0.95, 0.07},
      {9, 0.5, 0.05},  {9, 0.95, 0.01}, {0, 0.0, 0.9},   {0, 0.92, 0.18},  // exactly 92 % is
                                                                           // already closing
  };
  for (const auto& [vowel, t, mouth] : cases) {
    const std::vector<chorale::ScoreNote> notes = {
        {0.0, 1.0, 0.85, 64, static_cast<chorale::Vowel>(vowel), chorale::VoicePart::soprano}};
    EXPECT_DOUBLE_EQ(song_pose(notes, 3, t).mouth, mouth) << "vowel " << int(vowel) << " at " << t;
  }
}

TEST(LoopSoundChorale, LoudnessBowsTheHeadAndRestsKeepTheMouthShut) {
  using enum chorale::VoicePart;
  const std::vector<chorale::ScoreNote> notes = {{0.0, 1.0, 0.4, 60, chorale::Vowel::ah, alto},
                                                 {1.0, 1.0, 0.8, 62, chorale::Vowel::ah, alto},
                                                 {3.0, 1.0, 1.0, 57, chorale::Vowel::ah, tenor}};
  const double t_rest = 2.5, t_loud = 1.5;
  constexpr double TAU = 2.0 * std::numbers::pi;
  const SongPose rest = song_pose(notes, 2, t_rest);
  EXPECT_EQ(rest.mouth, 0.0);
  // The sways take 1, 8 and 4 beats a turn. At 2.5 beats they come to about 0, 0.046 and -0.057.
  EXPECT_DOUBLE_EQ(rest.head[1], 0.025 * std::sin(TAU * t_rest));
  EXPECT_DOUBLE_EQ(rest.head[2], 0.05 * std::sin(TAU * t_rest * 0.125));
  EXPECT_DOUBLE_EQ(rest.head[3], 0.08 * std::sin(TAU * t_rest * 0.25));
  EXPECT_EQ(rest.head[0], 0.0);
  // The loudest alto note (the tenor's 1.0 does not count) bows fully.
  const SongPose loud = song_pose(notes, 2, t_loud);
  EXPECT_DOUBLE_EQ(loud.head[1], 0.025 * std::sin(TAU * t_loud) - 0.1);
  // At 0.5 the softer alto note sounds, 0.4 against 0.8, and adds no bow to the sway.
  const SongPose soft = song_pose(notes, 2, 0.5);
  EXPECT_DOUBLE_EQ(soft.head[1], 0.025 * std::sin(TAU * 0.5));
}

// Puts the song in the middle of a long soprano note: beat 5.0 of 10.0 is 50 %, well short of the
// closing at 92 %, so the mouth's goal is a steady 0.9.
struct ChoraleRig : SoundRig {
  std::shared_ptr<SharedState> shared = SharedState::create({}, clock).value();

  ChoraleRig() {
    services.chorale->performed.notes = {
        {0.0, 10.0, 0.7, 67, chorale::Vowel::ah, chorale::VoicePart::soprano}};
    services.chorale->next = {nullptr, 3, 5.0};
  }
  VoicesMouth tick(bool mouth_allowed, rpc::RobotState& state) {
    return sound.voices(intents, *shared, {.now = clock.now(), .mouth_allowed = mouth_allowed},
                        state);
  }
};

// Mouth and head take the same share of the way in a tick, 0.02 / 0.09 or about 0.222, which keeps
// a new pose from arriving as a jump.
TEST(LoopSoundChorale, TheMouthAndHeadFollowTheSongSmoothly) {
  ChoraleRig rig;
  rig.intents.request_chorale(true, 2);
  rpc::RobotState state;
  const auto mouth = rig.tick(true, state);
  EXPECT_EQ(rig.services.chorale->listening_calls,
            (std::vector<std::pair<bool, std::optional<std::uint8_t>>>{{true, 2}}));
  // a = 0.02 / 0.09: from 0 toward 0.9 one tick goes to 0.2.
  EXPECT_NEAR(rig.sound.mouth_opening(), 0.2, 1e-12);
  EXPECT_EQ(mouth.target,
            zorl_control::safety::mouth_target_from_opening(rig.sound.mouth_opening()));
  EXPECT_TRUE(mouth.intent_ignored);
  const SongPose target = song_pose(rig.services.chorale->performed.notes, 3, 5.0);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(rig.sound.head_offset()[i], target.head[i] * 0.02 / 0.09, 1e-12);
  }
  ASSERT_TRUE(rig.services.player->chorale);
  EXPECT_EQ(rig.services.player->chorale->a.load(), 5.0);
  EXPECT_EQ(rig.services.player->chorale->b.load(), 1.0);
  EXPECT_EQ(rig.services.player->chorale_part, 3);
  ASSERT_TRUE(state.chorale);
  EXPECT_TRUE(state.chorale->listening);
  EXPECT_EQ(state.chorale->part, "soprano");
  EXPECT_EQ(state.chorale->beats, 5.0);
}

// mouth_allowed withholds just the joint target. intent_ignored is still true, so the song keeps
// its claim on the mouth.
TEST(LoopSoundChorale, WithoutThePolicyTheSongMovesTheHeadButNotTheMouthJoint) {
  ChoraleRig rig;
  rig.intents.request_chorale(true, std::nullopt);
  rpc::RobotState state;
  const auto mouth = rig.tick(false, state);
  EXPECT_EQ(rig.services.chorale->listening_calls[0].second, std::nullopt);
  EXPECT_FALSE(mouth.target);
  EXPECT_TRUE(mouth.intent_ignored);
  EXPECT_NE(rig.sound.head_offset()[1], 0.0);
}

// The mouth opening goes to 0 at once, but the head eases back: one tick leaves 1 - 0.02 / 0.09,
// about 0.778, of its offset.
TEST(LoopSoundChorale, StoppingLetsTheHeadSettleAndTheVoiceGo) {
  ChoraleRig rig;
  rig.intents.request_chorale(true, std::nullopt);
  rpc::RobotState state;
  rig.tick(true, state);
  const auto head = rig.sound.head_offset();
  // Taken before the stopping tick, in which the voice is released and the record's pointer reset.
  const auto control = rig.services.player->chorale;
  rig.intents.request_chorale(false, std::nullopt);
  rig.services.chorale->next = {nullptr, chorale::NO_PART, 0.0};
  const auto mouth = rig.tick(true, state);
  EXPECT_FALSE(mouth.target) << "a chorale that does not listen leaves the mouth alone";
  EXPECT_FALSE(mouth.intent_ignored);
  EXPECT_EQ(rig.sound.mouth_opening(), 0.0);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(rig.sound.head_offset()[i], head[i] * (1.0 - 0.02 / 0.09), 1e-12);
  }
  EXPECT_FALSE(control->running.load());
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::releasing);
  EXPECT_FALSE(state.chorale->part);
}

TEST(LoopSoundChorale, HeardBeaconsAreFollowedInOrderAndOwnBeaconsGoOut) {
  ChoraleRig rig;
  // Subscribed before the tick, so the beacon it sends is there to receive.
  auto receiver = rig.shared->chorale_tx.subscribe();
  for (const char* from : {"robot-a", "robot-b"}) rig.intents.push_heard({{}, from, 0});
  rig.intents.request_chorale(true, std::nullopt);
  rig.services.chorale->advert = rpc::ChoraleAdvertise{rpc::ChoraleBeacon{4, 2, 3, 99, {}}, true};
  rig.services.chorale->next.advertisement = &rig.services.chorale->advert;
  rpc::RobotState state;
  rig.tick(true, state);
  EXPECT_EQ(rig.services.chorale->followed, (std::vector<std::string>{"robot-a", "robot-b"}));
  auto sent = receiver.try_recv();
  ASSERT_EQ(sent.status, zorl::RecvStatus::message);
  ASSERT_TRUE((*sent.message)->beacon);
  EXPECT_EQ((*sent.message)->beacon->id, 99);
  EXPECT_TRUE((*sent.message)->listening);
  EXPECT_EQ(receiver.try_recv().status, zorl::RecvStatus::empty);
}

// What goes out is the advertisement as given: its listening flag is false although the chorale
// itself listens. With NO_PART the state omits part and beats, even though the step carries beats
// of 0.0.
TEST(LoopSoundChorale, EveryAdvertisementGoesOutAndTheStepFillsTheRecord) {
  ChoraleRig rig;
  auto receiver = rig.shared->chorale_tx.subscribe();
  rig.services.chorale->listening = true;
  rig.services.chorale->advert = rpc::ChoraleAdvertise{std::nullopt, false};
  rig.services.chorale->next = {&rig.services.chorale->advert, chorale::NO_PART, 0.0, 3, true};
  rpc::RobotState state;
  rig.tick(true, state);
  auto sent = receiver.try_recv();
  ASSERT_EQ(sent.status, zorl::RecvStatus::message) << "an advertisement without beacon too";
  EXPECT_FALSE((*sent.message)->beacon);
  EXPECT_FALSE((*sent.message)->listening);
  ASSERT_TRUE(state.chorale);
  EXPECT_EQ(state.chorale->voices, 3u);
  EXPECT_TRUE(state.chorale->joining);
  EXPECT_FALSE(state.chorale->part);
  EXPECT_FALSE(state.chorale->beats);
  // An empty step has a null advertisement, and then nothing is sent.
  rig.services.chorale->next = {};
  rig.tick(true, state);
  EXPECT_EQ(receiver.try_recv().status, zorl::RecvStatus::empty) << "nothing to send, nothing sent";
}

// The two contests end differently. The mouth goes to the song, 0.2 after one tick where closeness
// 1.0 would ask for 1.0, and the loudspeaker to the theremin, so no chorale voice is spawned.
TEST(LoopSoundChorale, ASongMouthWinsOverTheTheremin) {
  ChoraleRig rig;
  rig.services.theremin->reading.hand = true;
  rig.services.theremin->reading.closeness = 1.0;
  rig.intents.request_theremin(true);
  rig.intents.request_chorale(true, std::nullopt);
  rpc::RobotState state;
  const auto mouth = rig.tick(true, state);
  EXPECT_EQ(mouth.target,
            zorl_control::safety::mouth_target_from_opening(rig.sound.mouth_opening()));
  EXPECT_TRUE(state.theremin && state.chorale);
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::theremin)
      << "the theremin keeps the loudspeaker while it is on";
  EXPECT_FALSE(rig.services.player->chorale);
}

// --- inside the control loop ---

struct LoopRig {
  testing::TempFolder folder;
  Services services;
  zorl::ManualClock clock;
  ManualWaiter waiter{clock};
  std::shared_ptr<SharedState> shared = [this] {
    SharedStateInputs inputs;
    inputs.read_installed_set = [] { return std::nullopt; };
    return SharedState::create(std::move(inputs), clock).value();
  }();
  Intents intents{clock};
  FakeBody body;
  gaitd_params::Params params = all_features(folder);

  ControlLoop<FakeBody> loop() {
    LoopInputs inputs{params, *shared, intents,
                      20ms,   "",      {},
                      clock,  waiter,  [] { return std::optional<gaitd_params::SetManifest>{}; }};
    // Swapped in before the loop is built, as its sound part takes the makers from here.
    inputs.sound = services.makers();
    return ControlLoop<FakeBody>(std::move(inputs), body);
  }
};

TEST(LoopSoundInTheLoop, GreetsAtStartAndPlaysTagsEachTick) {
  LoopRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  EXPECT_EQ(clip_names(*rig.services.player), (std::vector<std::string>{"greet"}));
  rig.intents.request_sound(static_cast<std::uint8_t>(rpc::SoundTag::chirp), std::nullopt);
  loop.tick();
  loop.sound().play("peck", true);
  EXPECT_EQ(rig.services.player->started, (std::vector<std::pair<std::string, bool>>{
                                              {"greet", false}, {"chirp", false}, {"peck", true}}));
}

TEST(LoopSoundInTheLoop, PettingWhileFallenIsIgnored) {
  LoopRig rig;
  rig.body.state.frame.imu.gravity = {0.0, 0.0, 0.9};
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  // 200 ms of debounce at 20 ms a tick.
  for (int i = 0; i < 10; ++i) loop.tick();
  ASSERT_TRUE(rig.shared->fallen.load());
  // The fall has to be established first: ten ticks at 20 ms fill the 200 ms, and the petting
  // event is queued after them so that the eleventh tick takes it.
  rig.services.detector->petting = {pet_detect::PettingEvent::started};
  zorl::log::Capture capture;
  loop.tick();
  EXPECT_EQ(capture.with_message("petting detected (ignored: busy or down)").size(), 1u);
  EXPECT_EQ(clip_names(*rig.services.player), (std::vector<std::string>{"greet"}));
}

// Follows the chorale's step through a tick into the published snapshot: part 1 comes out as
// "tenor" and beat 2.5 unchanged.
TEST(LoopSoundInTheLoop, TheSnapshotCarriesTheChorale) {
  LoopRig rig;
  rig.services.chorale->next = {nullptr, 1, 2.5};
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  rig.intents.request_chorale(true, std::nullopt);
  loop.tick();
  const auto snap = rig.shared->snapshot.load();
  // Checked link by link, since the lines below dereference all three.
  ASSERT_TRUE(snap && snap->state && snap->state->chorale);
  EXPECT_EQ(snap->state->chorale->part, "tenor");
  EXPECT_EQ(snap->state->chorale->beats, 2.5);
  EXPECT_FALSE(snap->state->theremin) << "the theremin is off until asked";
}

// The policy drives: the mouth joint follows the song, else a mouth intent.
struct DrivingRig : LoopRig {
  // Runs once the LoopRig members exist and edits params before loop() hands them over. The other
  // policy slots listed here are set to "none", so they ask for no model of their own.
  ControlLoop<FakeBody> loop_ = [this] {
    params.policy.enabled = true;
    params.policy.walk = walk_model(folder);
    for (auto* slot :
         {&params.policy.stand, &params.policy.sitstand, &params.policy.ground_pick,
          &params.policy.kick_left, &params.policy.kick_right, &params.policy.roulade}) {
      *slot = "none";
    }
    return loop();
  }();

  // Enabled, ramped to Home, then one tick driven by the policy.
  void drive() {
    ASSERT_TRUE(loop_.start());
    intents.set_policy_enabled(true);
    // 103 ticks at 20 ms are about 2.06 s of loop time. The check on "walk" makes sure that the
    // ramp is over, as the mouth tests would otherwise read ramp targets.
    for (int i = 0; i < 103; ++i) loop_.tick();
    ASSERT_EQ(shared->snapshot.load()->state->policy, "walk");
  }
  // Needs at least one tick that sent targets, so drive() goes first.
  double mouth_target() const { return (*body.state.last_targets)[MOUTH_JOINT]; }
};

// Before the intent the mouth joint sits at Home even though the model's actions are all 0.5, so
// the policy does not steer this joint. One tick is enough for the intent to arrive.
TEST(LoopSoundInTheLoop, AMouthIntentMovesTheMouthWhileThePolicyDrives) {
  DrivingRig rig;
  rig.drive();
  EXPECT_EQ(rig.mouth_target(), zorl_control::deployment::home_pose()[MOUTH_JOINT])
      << "no mouth intent yet";
  rig.intents.set_mouth(1.0);
  rig.loop_.tick();
  EXPECT_EQ(rig.mouth_target(), zorl_control::safety::mouth_target_from_opening(1.0));
}

TEST(LoopSoundInTheLoop, WhileTheChoraleListensTheSongHasTheMouth) {
  DrivingRig rig;
  rig.services.chorale->performed.notes = {
      {0.0, 100.0, 0.7, 48, chorale::Vowel::ah, chorale::VoicePart::bass}};
  // Part 0 is the bass, at beat 1.0 of a 100-beat note, so the vowel is fully open with 0.9 as its
  // goal.
  rig.services.chorale->next = {nullptr, 0, 1.0};
  rig.drive();
  rig.intents.set_mouth(1.0);
  // Requested after drive() so that a single tick of smoothing is seen: 0.9 * 0.02 / 0.09 = 0.2,
  // far from the 1.0 of the mouth intent.
  rig.intents.request_chorale(true, std::nullopt);
  rig.loop_.tick();
  EXPECT_NEAR(rig.loop_.sound().mouth_opening(), 0.2, 1e-12);
  EXPECT_EQ(rig.mouth_target(),
            zorl_control::safety::mouth_target_from_opening(rig.loop_.sound().mouth_opening()));
}

}  // namespace
}  // namespace gaitd::control
