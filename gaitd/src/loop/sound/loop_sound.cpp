/*
 * Runs the robot's sounds within the control loop: clips, petting replies, the theremin and the
 * chorale, together with the mouth and head movement that go with them. Everything hangs on the
 * player made at start; without it the rest is not set up and requests are left alone. Theremin
 * and chorale share one loudspeaker, so the theremin is handled first and the chorale starts no
 * voice while it is on. Values for a sounding voice are passed through atomics, and mouth and head
 * are smoothed from tick to tick.
 */
#include "gaitd/loop/sound/loop_sound.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <system_error>

#include "gaitd/sound/shaped_level.hpp"
#include "rpc/robot_params.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/safety.hpp"

namespace gaitd::control {
namespace {

using sound::DeviceOwner;
using zorl_control::safety::mouth_target_from_opening;

// The song's filters settle in about 90 ms whatever the tick rate.
constexpr double SMOOTHING_S = 0.09;
// A note keeps the open mouth for the first 92 percent of its length, then the closing one.
constexpr double NOTE_OPEN_PART = 0.92;

// Open and closing mouth per vowel 0..4; any other vowel is the last column.
constexpr std::array<double, 6> OPEN = {0.9, 0.65, 0.45, 0.55, 0.35, 0.05};
// Each value is a fifth of the open one in the same column, so the two tables must keep the same
// order.
constexpr std::array<double, 6> CLOSING = {0.18, 0.13, 0.09, 0.11, 0.07, 0.01};

// Moves each value by the share `a` of its remaining distance: from 0 towards 1 with 0.25 it goes
// to 0.25, then to 0.4375.
template <std::size_t N>
void move_towards(std::array<double, N>& value, const std::array<double, N>& target, double a) {
  for (std::size_t i = 0; i < N; ++i) value[i] += a * (target[i] - value[i]);
}

}  // namespace

// Accepts plain decimal numbers from 0 to 255 with one optional plus sign. "+12" gives 12, while
// "300", "+-5" and an empty text give nothing.
std::optional<std::uint8_t> preferred_score(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // from_chars would take a second sign; only digits are a number here.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size() || value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

double vowel_opening(std::uint8_t vowel, double progress) {
  // A vowel number past the table falls on the last column: 9 is read as 5, nearly closed.
  const std::size_t column = std::min<std::size_t>(vowel, OPEN.size() - 1);
  return progress < NOTE_OPEN_PART ? OPEN[column] : CLOSING[column];
}

SongPose song_pose(std::span<const chorale::ScoreNote> notes, std::uint8_t part, double t) {
  double quietest = chorale::LOUDEST_LEVEL;
  double loudest = 0.0;
  const chorale::ScoreNote* current = nullptr;
  for (const auto& note : notes) {
    if (static_cast<std::uint8_t>(note.part) != part) continue;
    quietest = std::min(quietest, note.level);
    loudest = std::max(loudest, note.level);
    // Where notes of a part overlap, the first in the list wins. The loop still runs to the end,
    // because quietest and loudest need the whole part.
    if (!current && note.start <= t && t < note.start + note.beats) current = &note;
  }
  constexpr double TAU = 2.0 * std::numbers::pi;
  SongPose pose;
  // The head sways with time alone, so it keeps moving through rests; the mouth and the bow need a
  // current note.
  pose.head = {0.0, 0.025 * std::sin(TAU * t), 0.05 * std::sin(TAU * t * 0.125),
               0.08 * std::sin(TAU * t * 0.25)};
  if (!current) return pose;
  // A part sung at one level throughout does not bow.
  const double spread = loudest - quietest;
  // The bow follows the level within the part's own range. With levels from 0.2 to 0.6, a note at
  // 0.5 gives 0.75 and lowers the second head value by 0.075.
  const double loudness =
      spread > 0.0 ? std::clamp((current->level - quietest) / spread, 0.0, 1.0) : 0.0;
  pose.head[1] -= 0.1 * loudness;
  // A note was chosen only if t lies between its start and its end, so its length is above zero
  // and the progress stays below 1.
  pose.mouth = vowel_opening(static_cast<std::uint8_t>(current->vowel),
                             (t - current->start) / current->beats);
  return pose;
}

// A fall counts even without a controller; the other reasons need one to ask.
bool petting_ignored(bool fallen,
                     const std::optional<zorl_control::policy::PolicyController>& controller) {
  using zorl_control::policy::ScriptedMove;
  using zorl_control::policy::SitState;
  if (fallen) return true;
  if (!controller) return false;
  return controller->ground_pick_running() ||
         controller->scripted_move().phase != ScriptedMove::Phase::idle ||
         controller->sit_state() == SitState::rising;
}

// The share per tick grows with the period: 20 ms gives about 0.22. From 90 ms on it is capped at
// 1, so the filters cannot overshoot their target.
LoopSound::LoopSound(sound::SoundServices services, zorl::Duration period)
    : services_(std::move(services)),
      smoothing_(std::min(1.0, std::chrono::duration<double>(period).count() / SMOOTHING_S)) {
  // Room for a full heard list, so the first beacons heard allocate nothing.
  heard_.reserve(HEARD_CAPACITY);
}

void LoopSound::start(const gaitd_params::Params& params) {
  if (!params.audio.enabled || !services_.make_player) return;
  player_ = services_.make_player(params.audio.device, params.audio.bank);
  // Detector, theremin and chorale are set up after this point only, so where one of them exists a
  // player was made too.
  if (!player_) return;
  if (params.audio.pet_detect.value_or(false)) start_detector(params.audio);
  if (params.theremin.enabled && services_.spawn_depth_reader) {
    theremin_ =
        services_.spawn_depth_reader(params.theremin.socket, params.theremin.hand_settings());
  }
  if (params.chorale.accept && services_.make_chorale) {
    voice_ = player_->load_voice_seed();
    if (voice_) {
      // The text has to stay in this variable until the call is over, as the score preference only
      // views it.
      const auto env = services_.chorale_score_env ? services_.chorale_score_env() : std::nullopt;
      chorale_ = services_.make_chorale(
          voice_->base_hz, voice_->seed,
          preferred_score(env ? std::optional<std::string_view>(*env) : std::nullopt));
    }
    if (chorale_)
      zorl::log::warn(zorl::log::daemon_target, "chorale: this robot will sing with others");
  }
  if (params.audio.greet) player_->play_clip("greet", false);
}

// A missing model or worker service ends this quietly; only a worker that fails to start is
// logged. The file test takes an error code, so a path that cannot be read does not throw.
void LoopSound::start_detector(const gaitd_params::AudioParams& audio) {
  const auto model = audio.pet_model_path();
  std::error_code error;
  if (!model || !std::filesystem::exists(*model, error) || !services_.spawn_pet_worker) return;
  auto detector = services_.spawn_pet_worker(audio.pcm_device(), *model);
  if (!detector) {
    zorl::log::warn(zorl::log::daemon_target, "petting detection unavailable",
                    {{"error", detector.error().text}});
    return;
  }
  detector_ = std::move(*detector);
  zorl::log::warn(zorl::log::daemon_target, "petting detection listening",
                  {{"model", model->string()}});
}

void LoopSound::requests(Intents& intents, const SoundRequestsTick& tick) {
  if (!player_) return;
  // Powering off overrides whatever hold state was requested.
  const HoldState hold = tick.powering_off ? HoldState::Off : intents.hold_state();
  if (player_->owner() == DeviceOwner::releasing && !player_->voice_control()) {
    player_->reap_player();
  }
  player_->play_wheee_ride(hold);
  // Each clip cuts the one before: of one tick's tags the last is heard.
  for (const std::uint8_t tag : intents.take_sounds()) {
    player_->play_clip(rpc::name(static_cast<rpc::SoundTag>(tag)), false);
  }
  // Queued clips wait for silence and come after this tick's direct requests, so a waiting clip
  // does not cut off one just started.
  if (!player_->clip_playing()) {
    if (const auto next = queued_.take_next()) player_->play_clip(*next, false);
  }
  if (!detector_) return;
  take_petting(tick.petting_ignored);
  while (const auto sound = detector_->try_ambient()) {
    zorl::log::debug(zorl::log::daemon_target, "ambient sound",
                     {{"event", std::string(pet_detect::sound_class_name(*sound))}});
  }
}

void LoopSound::take_petting(bool ignored) {
  // Events are drained even when they are ignored, so petting felt during a fall does not set off
  // a coo after the robot is up again.
  while (const auto event = detector_->try_petting()) {
    if (*event == pet_detect::PettingEvent::ended) {
      zorl::log::debug(zorl::log::daemon_target, "petting ended");
    } else if (ignored) {
      zorl::log::debug(zorl::log::daemon_target, "petting detected (ignored: busy or down)");
    } else {
      zorl::log::info(zorl::log::daemon_target, "petting started");
      player_->play_clip("coo", false);
    }
  }
}

VoicesMouth LoopSound::voices(Intents& intents, SharedState& shared, const VoicesTick& tick,
                              rpc::RobotState& state, std::string spare_text) {
  VoicesMouth mouth;
  bool theremin_on = false;
  if (theremin_) {
    // Goes first because it finds out whether the theremin is on, which the chorale needs to know
    // before it starts a voice.
    mouth.target = play_theremin(intents, shared, tick, state, theremin_on, std::move(spare_text));
  }
  if (chorale_) {
    // The song's mouth wins over the theremin's of the same tick.
    if (auto sung = sing(intents, shared, tick, state, theremin_on)) mouth.target = sung;
  } else {
    // Without a chorale nothing else moves the head offset here, so it is eased back to zero.
    move_towards(head_offset_, {}, smoothing_);
  }
  // Merely listening for a song is enough to take the mouth from its normal intent, even before a
  // part is sung.
  mouth.intent_ignored = theremin_on || (chorale_ && chorale_->listening());
  return mouth;
}

std::optional<double> LoopSound::play_theremin(Intents& intents, SharedState& shared,
                                               const VoicesTick& tick, rpc::RobotState& state,
                                               bool& on, std::string spare_text) {
  shared.depth_frames_live.store(theremin_->frames_live(tick.now) && player_);
  // Swapping in zero takes the request once; with no request the current setting stays.
  switch (intents.theremin_request.exchange(0)) {
    case THEREMIN_ON:
      theremin_->set_enabled(true);
      break;
    case THEREMIN_OFF:
      theremin_->set_enabled(false);
      break;
    default:
      break;
  }
  const auto reading = theremin_->state(tick.now);
  on = reading.has_value();
  // No reading means the theremin is off. Its voice is released and no mouth target is given.
  if (!reading) {
    stop_voice(DeviceOwner::theremin);
    return std::nullopt;
  }
  const double closeness = reading->hand ? reading->closeness : 0.0;
  if (reading->hand) {
    // Asked every tick: the voice may come or go with the bank.
    if (const auto voice = player_->load_voice_seed()) {
      // Updated only while a hand is seen. When the hand leaves, the last pitch stays and the
      // second control value drops to 0.
      theremin_note_hz_ = sound::shaped_level(*voice, closeness);
    }
  }
  // Asked again on every tick; the control may still be absent, in which case this tick's values
  // are simply not passed on.
  if (player_->spawn_theremin_voice()) {
    if (const auto control = player_->voice_control()) {
      control->a.store(theremin_note_hz_, std::memory_order_relaxed);
      control->b.store(reading->hand ? 1.0 : 0.0, std::memory_order_relaxed);
      control->c.store(closeness, std::memory_order_relaxed);
    }
  }
  rpc::ThereminState& record = state.theremin.emplace();
  if (reading->hand) {
    record.hand_range_m = reading->distance_m;
    record.note_hz = theremin_note_hz_;
  }
  record.mouth = closeness;
  record.zones = reading->zones;
  record.held = reading->held;
  // Copying into the string handed in lets its existing storage be used again instead of
  // allocating on each tick.
  spare_text.assign(reading->status);
  record.sensor = std::move(spare_text);
  // Affects the mouth alone: the voice and the reported state were already updated above.
  if (!tick.mouth_allowed) return std::nullopt;
  return mouth_target_from_opening(closeness);
}

std::optional<double> LoopSound::sing(Intents& intents, SharedState& shared, const VoicesTick& tick,
                                      rpc::RobotState& state, bool theremin_on) {
  const std::uint8_t score = intents.chorale_piece.load();
  switch (intents.chorale_request.exchange(0)) {
    case CHORALE_START:
      // Piece 0 stands for no preference and is passed on as an empty value.
      chorale_->set_listening(true, score == 0 ? std::nullopt : std::optional(score), tick.now);
      break;
    case CHORALE_STOP:
      chorale_->set_listening(false, std::nullopt, tick.now);
      break;
    default:
      break;
  }
  intents.take_heard_into(heard_);
  // All messages heard are followed before conducting, so this tick's step already takes them into
  // account.
  for (const auto& heard : heard_) chorale_->follow(heard, tick.now);
  chorale::ChoraleStep step = chorale_->conduct(tick.now);
  if (step.advertisement) {
    const auto advert = adverts_.take();
    *advert = *step.advertisement;
    shared.chorale_tx.send(advert);
  }
  SongPose target;
  if (step.part == chorale::NO_PART) {
    stop_voice(DeviceOwner::chorale);
  } else {
    // The theremin keeps the loudspeaker while it is on: two voices started
    // each tick would cut each other off every tick.
    if (!theremin_on && player_->spawn_chorale_voice(chorale_->score(), step.part)) {
      if (const auto control = player_->voice_control()) {
        control->a.store(step.beats, std::memory_order_relaxed);
        control->b.store(1.0, std::memory_order_relaxed);
      }
    }
    // The pose follows the song even when the theremin has the loudspeaker and no chorale voice
    // was started.
    target = song_pose(chorale_->score().notes, step.part, step.beats);
  }
  const bool listening = chorale_->listening();
  if (listening) {
    mouth_opening_ += smoothing_ * (target.mouth - mouth_opening_);
    move_towards(head_offset_, target.head, smoothing_);
  } else {
    // The mouth opening is reset at once, so the next song starts from a closed mouth, while the
    // head glides back.
    mouth_opening_ = 0.0;
    move_towards(head_offset_, {}, smoothing_);
  }
  rpc::ChoraleState record;
  record.listening = listening;
  record.joining = step.joining;
  record.voices = step.voices;
  if (step.part != chorale::NO_PART) {
    record.part = rpc::chorale_part_name(step.part);
    record.beats = step.beats;
  }
  state.chorale = std::move(record);
  // The smoothed opening is kept up to date even when the mouth is not allowed to move, so it does
  // not jump once it is.
  if (!listening || !tick.mouth_allowed) return std::nullopt;
  return mouth_target_from_opening(mouth_opening_);
}

void LoopSound::stop_voice(DeviceOwner voice) {
  // Releases the device only from the voice named. The theremin asks for this on every tick it is
  // off, and without the test it would cut off a singing chorale.
  if (!player_ || player_->owner() != voice) return;
  player_->release_voice();
}

void LoopSound::play(std::string_view clip, bool take_over) {
  if (player_) player_->play_clip(clip, take_over);
}

}  // namespace gaitd::control
