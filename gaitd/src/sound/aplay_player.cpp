/*
 * Decides which sound holds the PCM device and passes jobs to the launcher. `owner_` names the
 * holder: a ride, one of two synthesized voices, or `releasing` while a stopped sound plays out; a
 * plain clip leaves it free and is known only by `child_`. Every new sound goes through
 * silence_all() first, and writer threads are told to stop through shared flags. The members are
 * plain fields without a lock, apart from the flags and job states shared with other threads.
 */
#include "gaitd/sound/aplay_player.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "zorl/log.hpp"

namespace gaitd::sound {
namespace {

namespace fs = std::filesystem;

constexpr auto WAITED_CLIP_LIMIT = std::chrono::milliseconds(1500);
constexpr auto WAITED_CLIP_POLL = std::chrono::milliseconds(20);
// How long the launcher may take to carry out the kill of a late clip.
constexpr auto KILL_LIMIT = std::chrono::milliseconds(500);

// Polls until `job` has finished or `deadline` passed; true when finished.
bool finished_by(const SoundJob& job, std::chrono::steady_clock::time_point deadline,
                 std::chrono::milliseconds poll) {
  // The job is checked before the clock, so one that has finished counts as finished even past the
  // deadline.
  while (!job.finished()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace

AplayPlayer::AplayPlayer(fs::path bank, std::string device, IdentityFiles identity)
    : bank_(std::move(bank)), device_(std::move(device)), identity_(std::move(identity)) {}

AplayPlayer::~AplayPlayer() {
  silence_all();
}

void AplayPlayer::silence_all() {
  // The writers' flags are cleared before the player lets go of its share of them; writers hold
  // shares of their own.
  ride_hold_->store(false, std::memory_order_release);
  if (voice_) voice_->running.store(false, std::memory_order_relaxed);
  voice_.reset();
  piece_.reset();
  owner_ = DeviceOwner::free;
  // The launcher is bothered only when a job is held.
  if (child_) {
    child_.reset();
    launcher_.silence();
  }
}

void AplayPlayer::play(std::shared_ptr<SoundJob> job) {
  // A share is kept so that the job's state can be read while the launcher works on it.
  child_ = job;
  launcher_.play(std::move(job));
}

bool AplayPlayer::child_gone() const {
  return !child_ || child_->finished();
}

void AplayPlayer::reap_player() {
  if (!child_gone()) return;
  child_.reset();
  owner_ = DeviceOwner::free;
}

bool AplayPlayer::clip_playing() const {
  return owner_ == DeviceOwner::free && !child_gone();
}

void AplayPlayer::warn_once(std::string_view message) {
  // One flag serves all messages: after the warning about a missing bank, one about a missing seed
  // is not logged.
  if (std::exchange(warned_, true)) return;
  zorl::log::warn(log_target, message, {{"bank", bank_.path().string()}});
}

// With `take_over` the clip displaces any owner and the call blocks until it ends: up to 1.5 s,
// then a kill and up to 0.5 s more, about 2 s in all. Without it the call returns at once and
// yields to an owner, though it still cuts off another clip.
void AplayPlayer::play_clip(std::string_view tag, bool take_over) {
  if (!take_over && owner_ != DeviceOwner::free) {
    zorl::log::debug(log_target, "sound skipped: the wheee ride has the PCM", {{"tag", tag}});
    return;
  }
  silence_all();
  const auto& clips = bank_.clips(tag);
  // Also guards the pick below, which needs at least one clip.
  if (clips.empty()) {
    warn_once("no voice bank — sounds are skipped (run `sounds ensure-bank`)");
    return;
  }
  auto job = std::make_shared<SoundJob>();
  job->argv = {"aplay", "-q", "-D", device_, clips[wall_clock_pick(clips.size())].string()};
  job->start_failure = "aplay failed";
  job->tag = std::string(tag);
  play(job);
  if (!take_over) return;
  const auto deadline = std::chrono::steady_clock::now() + WAITED_CLIP_LIMIT;
  if (!finished_by(*job, deadline, WAITED_CLIP_POLL)) {
    zorl::log::warn(log_target, "aplay did not finish in time; going on without it",
                    {{"timeout", "1.5s"}});
    silence_all();
    // The local `job` is still valid although silence_all() has dropped `child_`.
    finished_by(*job, std::chrono::steady_clock::now() + KILL_LIMIT, WAITED_CLIP_POLL);
  }
  // Waited for: not kept.
  child_.reset();
}

void AplayPlayer::play_wheee_ride(HoldState hold) {
  if (owner_ == DeviceOwner::theremin || owner_ == DeviceOwner::chorale) return;
  // A ride whose aplay could not start leaves the device free, so that
  // this held action tries again (its single-clip fallback does not). A
  // failed job is the launcher's no more, so its writer may be looked at.
  if (owner_ == DeviceOwner::ride && child_ && child_->failed() && child_->feed) reap_player();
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
        // The child is not killed, so the ride can finish; later Stale calls reap it. With no
        // child, as when the fallback found no clip, the device is free right away.
        owner_ = child_ ? DeviceOwner::releasing : DeviceOwner::free;
      } else if (owner_ == DeviceOwner::releasing) {
        reap_player();
      }
      return;
  }
}

std::optional<Timbre> AplayPlayer::load_voice_seed() {
  // The outer optional records that the lookup was done, the inner one whether a seed was found. A
  // failed lookup is remembered too, so a seed that appears later is not noticed by this player.
  if (!timbre_) {
    // The bank's own seed comes first; the device identity is only the fallback.
    auto seed = bank_seed(bank_.path() / ".seed");
    if (!seed) {
      if (const auto identity = device_identity_seed(identity_)) seed = *identity;
    }
    timbre_.emplace(seed ? std::optional<Timbre>(Timbre::from_seed(*seed)) : std::nullopt);
  }
  return *timbre_;
}

// Stops the writer but keeps `child_`, so aplay can play what it has already received. The device
// stays taken until reap_player() sees the child gone.
void AplayPlayer::release_voice() {
  if (voice_) voice_->running.store(false, std::memory_order_relaxed);
  voice_.reset();
  piece_.reset();
  owner_ = DeviceOwner::releasing;
}

}  // namespace gaitd::sound
