#include "gaitd/sound/aplay_player.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "gaitd/loop/sound/sound_bank.hpp"
#include "gaitd/sound/voice_writers.hpp"
#include "gaitd/sound/wheee_ride.hpp"
#include "rpc/robot_state.hpp"
#include "zorl/log.hpp"
#include "zorl/utf8.hpp"
#include "zorl/white_space.hpp"

namespace gaitd::sound {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TARGET = "gaitd::sound";
constexpr auto WAITED_CLIP_LIMIT = std::chrono::milliseconds(1500);
constexpr auto WAITED_CLIP_POLL = std::chrono::milliseconds(20);

// The clips of one tag folder in byte order; empty when it can't be listed.
std::vector<fs::path> clips_of(const fs::path& folder) {
  std::vector<fs::path> clips;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (sound_bank::is_clip(it->path())) clips.push_back(it->path());
  }
  std::ranges::sort(clips, {}, [](const fs::path& clip) { return clip.filename().string(); });
  return clips;
}

// The nanoseconds of the wall clock's second pick among clips and rides.
std::size_t wall_clock_pick(std::size_t count) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          since_epoch - std::chrono::duration_cast<std::chrono::seconds>(since_epoch))
          .count();
  return static_cast<std::size_t>(nanos) % count;
}

// An optional "+" and decimal digits only, within 32 bits.
std::optional<std::uint32_t> seed_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> bank_seed(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !zorl::is_utf8(bytes)) return std::nullopt;
  const std::string_view text = zorl::trim_white_space(bytes);
  return seed_number(text.substr(0, text.find(':')));
}

}  // namespace

AplayPlayer::AplayPlayer(fs::path bank, std::string device, IdentityFiles identity)
    : bank_(std::move(bank)), device_(std::move(device)), identity_(std::move(identity)) {}

AplayPlayer::~AplayPlayer() {
  silence_all();
}

void AplayPlayer::silence_all() {
  ride_hold_->store(false, std::memory_order_release);
  if (voice_) voice_->running.store(false, std::memory_order_relaxed);
  voice_.reset();
  piece_.reset();
  owner_ = DeviceOwner::free;
  if (child_) {
    child_->kill();
    child_.reset();
  }
}

void AplayPlayer::reap_player() {
  if (child_ && !child_->exited()) return;
  child_.reset();
  owner_ = DeviceOwner::free;
}

bool AplayPlayer::clip_playing() const {
  return owner_ == DeviceOwner::free && child_ && !child_->has_ended();
}

void AplayPlayer::warn_once(std::string_view message) {
  if (std::exchange(warned_, true)) return;
  zorl::log::warn(TARGET, message, {{"bank", bank_.string()}});
}

void AplayPlayer::play_clip(std::string_view tag, bool take_over) {
  if (!take_over && owner_ != DeviceOwner::free) {
    zorl::log::debug(TARGET, "sound skipped: the wheee ride has the PCM", {{"tag", tag}});
    return;
  }
  silence_all();
  const auto clips = clips_of(bank_ / tag);
  if (clips.empty()) {
    warn_once("no voice bank — sounds are skipped (run `sounds ensure-bank`)");
    return;
  }
  const fs::path& clip = clips[wall_clock_pick(clips.size())];
  auto child = process::ChildProcess::spawn({"aplay", "-q", "-D", device_, clip.string()},
                                            process::Stdin::null_device);
  if (!child) {
    zorl::log::debug(TARGET, "aplay failed", {{"error", child.error().message()}, {"tag", tag}});
    return;
  }
  if (!take_over) {
    child_ = std::move(*child);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + WAITED_CLIP_LIMIT;
  while (!child->exited()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      zorl::log::warn(TARGET, "aplay did not finish in time; going on without it",
                      {{"timeout", "1.5s"}});
      child->kill();
      break;
    }
    std::this_thread::sleep_for(WAITED_CLIP_POLL);
  }
}

void AplayPlayer::play_wheee_ride(HoldState hold) {
  if (owner_ == DeviceOwner::theremin || owner_ == DeviceOwner::chorale) return;
  switch (hold) {
    case HoldState::Fresh:
      if (owner_ != DeviceOwner::ride) start_ride();
      return;
    case HoldState::Off:
      if (owner_ != DeviceOwner::free) silence_all();
      return;
    case HoldState::Stale:
      if (owner_ == DeviceOwner::ride) {
        ride_hold_->store(false, std::memory_order_release);
        owner_ = child_ ? DeviceOwner::releasing : DeviceOwner::free;
      } else if (owner_ == DeviceOwner::releasing) {
        reap_player();
      }
      return;
  }
}

void AplayPlayer::start_ride() {
  silence_all();
  const fs::path folder = bank_ / "wheee";
  const auto ids = ride_ids(folder);
  std::optional<RidePart> start, loop, end;
  if (!ids.empty()) {
    const std::string& id = ids[wall_clock_pick(ids.size())];
    start = load_ride_part(folder, id, "start");
    loop = load_ride_part(folder, id, "loop");
    end = load_ride_part(folder, id, "end");
  }
  if (!start || !loop || !end) {
    play_clip("wheee", false);
    owner_ = DeviceOwner::ride;
    return;
  }
  auto child =
      process::ChildProcess::spawn({"aplay", "-q", "-D", device_, "-t", "raw", "-f", "S16_LE", "-c",
                                    "1", "-r", std::to_string(start->rate), "--buffer-time=120000"},
                                   process::Stdin::pipe);
  if (!child) {
    zorl::log::debug(TARGET, "aplay failed; no wheee", {{"error", child.error().message()}});
    return;
  }
  auto input = child->take_input();
  child_ = std::move(*child);
  owner_ = DeviceOwner::ride;
  ride_hold_->store(true, std::memory_order_release);
  try {
    std::thread(wheee_player, std::move(input),
                Ride{std::move(*start), std::move(*loop), std::move(*end)},
                std::shared_ptr<const std::atomic<bool>>(ride_hold_))
        .detach();
  } catch (const std::system_error&) {
    // No writer: aplay sees the end of its input once the pipe is dropped.
  }
}

std::optional<Timbre> AplayPlayer::load_voice_seed() {
  if (!timbre_) {
    auto seed = bank_seed(bank_ / ".seed");
    if (!seed) {
      if (const auto identity = device_identity_seed(identity_)) seed = *identity;
    }
    timbre_.emplace(seed ? std::optional<Timbre>(Timbre::from_seed(*seed)) : std::nullopt);
  }
  return *timbre_;
}

std::optional<bool> AplayPlayer::check_voice(DeviceOwner owner) {
  if (owner_ != owner || !voice_) return std::nullopt;
  if (!voice_->writer_ended.load(std::memory_order_relaxed) && child_ && !child_->has_ended()) {
    return true;
  }
  // Left as it was, the voice would stay mute until toggled.
  zorl::log::debug(TARGET, "the voice's aplay or writer ended; starting it again");
  silence_all();
  return false;
}

bool AplayPlayer::start_writer(std::string_view failure, const std::function<void()>& start) {
  try {
    start();
    return true;
  } catch (const std::system_error&) {
    zorl::log::warn(TARGET, failure);
    silence_all();
    return false;
  }
}

process::OwnedFd AplayPlayer::start_voice_child(DeviceOwner owner, std::string_view failure) {
  silence_all();
  auto child = process::ChildProcess::spawn(
      {"aplay", "-q", "-D", device_, "-t", "raw", "-f", "S16_LE", "-c", "1", "-r", "48000",
       "--buffer-time=40000", "--period-time=10000"},
      process::Stdin::pipe);
  if (!child) {
    zorl::log::debug(TARGET, failure, {{"error", child.error().message()}});
    return {};
  }
  auto input = child->take_input();
  child_ = std::move(*child);
  owner_ = owner;
  voice_ = std::make_shared<VoiceControl>();
  return input;
}

bool AplayPlayer::spawn_theremin_voice() {
  if (const auto known = check_voice(DeviceOwner::theremin)) return *known;
  const auto timbre = load_voice_seed();
  if (!timbre) {
    warn_once("no voice seed — the theremin has no voice to play in (run `sounds ensure-bank`)");
    return false;
  }
  auto input = start_voice_child(DeviceOwner::theremin, "aplay failed; no theremin");
  if (!input) return false;
  const bool started = start_writer("cannot spawn the theremin writer", [&] {
    std::thread(theremin_writer, VoiceSynth::wheee(*timbre, 0), voice_, std::move(input)).detach();
  });
  if (!started) return false;
  zorl::log::warn(TARGET, "theremin: the PCM is an instrument", {{"seed", timbre->seed}});
  return true;
}

bool AplayPlayer::spawn_chorale_voice(const chorale::Score& score, std::uint8_t part) {
  if (piece_ == score.name && part_ == part) {
    if (const auto known = check_voice(DeviceOwner::chorale)) return *known;
  }
  const auto timbre = load_voice_seed();
  if (!timbre) {
    warn_once("no voice seed — this robot cannot sing (run `sounds ensure-bank`)");
    return false;
  }
  auto input = start_voice_child(DeviceOwner::chorale, "aplay failed; no synthesized voice");
  if (!input) return false;
  piece_ = score.name;
  part_ = part;
  const auto seat = chorale::seat_voice(*timbre, static_cast<chorale::VoicePart>(part));
  auto synth = VoiceSynth::chorale(seat.timbre, part);
  synth.set_highpass(true, 300.0);
  const bool started = start_writer("cannot spawn the chorale writer", [&] {
    std::thread(chorale_writer, std::move(synth), sung_part(score, part, seat), voice_,
                std::move(input))
        .detach();
  });
  if (!started) return false;
  zorl::log::warn(TARGET, "chorale: singing",
                  {{"part", rpc::chorale_part_name(part).value_or("")}, {"piece", score.name}});
  return true;
}

void AplayPlayer::release_voice() {
  if (voice_) voice_->running.store(false, std::memory_order_relaxed);
  voice_.reset();
  piece_.reset();
  owner_ = DeviceOwner::releasing;
}

}  // namespace gaitd::sound
