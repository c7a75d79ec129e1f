// The player's sounds that a writer thread feeds: the wheee ride and the two
// synthesized voices, each an `aplay` child on raw audio from its writer.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "gaitd/sound/aplay_player.hpp"
#include "gaitd/sound/voice_writers.hpp"
#include "gaitd/sound/wheee_ride.hpp"
#include "rpc/robot_state.hpp"
#include "zorl/helper_thread.hpp"
#include "zorl/log.hpp"

namespace gaitd::sound {
namespace {

namespace fs = std::filesystem;

// `aplay` on raw mono 16-bit audio at `rate` from its standard input, then
// its buffer settings.
std::vector<std::string> raw_aplay(const std::string& device, std::uint32_t rate,
                                   std::initializer_list<const char*> buffering) {
  // No file name is given, which makes aplay read its standard input.
  std::vector<std::string> argv = {"aplay", "-q",     "-D", device, "-t", "raw",
                                   "-f",    "S16_LE", "-c", "1",    "-r", std::to_string(rate)};
  argv.insert(argv.end(), buffering.begin(), buffering.end());
  return argv;
}

}  // namespace

// Picks one ride from the bank and plays its start, loop and end through a writer thread. If no
// ride exists or a part cannot be loaded, a plain "wheee" clip is played in its place.
void AplayPlayer::start_ride() {
  // Also sets the owner to free, without which the fallback play_clip() below would skip its clip.
  silence_all();
  const fs::path folder = bank_.path() / "wheee";
  const auto ids = ride_ids(bank_.names("wheee"));
  std::optional<RidePart> start, loop, end;
  if (!ids.empty()) {
    // All three parts come from the same id, so pieces of different rides are never mixed.
    const std::string& id = ids[wall_clock_pick(ids.size())];
    start = load_ride_part(folder, id, "start");
    loop = load_ride_part(folder, id, "loop");
    end = load_ride_part(folder, id, "end");
  }
  if (!start || !loop || !end) {
    play_clip("wheee", false);
    // Set after play_clip(), which resets the owner through silence_all(). Owning the device keeps
    // a held action from starting the fallback clip again and again.
    owner_ = DeviceOwner::ride;
    return;
  }
  auto job = std::make_shared<SoundJob>();
  // aplay counts buffer time in microseconds, so this is 120 ms.
  job->argv = raw_aplay(device_, start->rate, {"--buffer-time=120000"});
  job->start_failure = "aplay failed; no wheee";
  // The captures are moved out when it runs, so a feed works for one call only; the launcher makes
  // just one per job.
  job->feed =
      [ride = Ride{std::move(*start), std::move(*loop), std::move(*end)},
       hold = std::shared_ptr<const std::atomic<bool>>(ride_hold_)](zorl::OwnedFd input) mutable {
        // No writer: aplay sees the end of its input once the pipe is dropped.
        (void)zorl::start_detached("wheee", [input = std::move(input), ride = std::move(ride),
                                             hold = std::move(hold)]() mutable {
          wheee_player(std::move(input), std::move(ride), std::move(hold));
        });
        return true;
      };
  owner_ = DeviceOwner::ride;
  // silence_all() cleared this flag. It must be true again before the job is handed over, or the
  // new writer could start with the hold already released.
  ride_hold_->store(true, std::memory_order_release);
  play(std::move(job));
}

// Empty means that this owner has no voice and the caller should start one; true means it is still
// running. False means it had ended and has now been cleared away: the caller reports false this
// time, and its next call starts a new voice.
std::optional<bool> AplayPlayer::check_voice(DeviceOwner owner) {
  if (owner_ != owner || !voice_) return std::nullopt;
  if (!voice_->writer_ended.load(std::memory_order_relaxed) && !child_gone()) return true;
  // Left as it was, the voice would stay mute until toggled.
  zorl::log::debug(log_target, "the voice's aplay or writer ended; starting it again");
  silence_all();
  return false;
}

// Clears the device, claims it for `owner` and returns a job that still lacks its feed. The caller
// has to set the feed and then call play().
std::shared_ptr<SoundJob> AplayPlayer::voice_job(DeviceOwner owner, std::string_view start_failure,
                                                 std::string_view feed_failure) {
  // Must come first, because it resets the owner and the voice control set below.
  silence_all();
  auto job = std::make_shared<SoundJob>();
  // A 40 ms buffer in 10 ms periods, which at 48000 Hz is 1920 and 480 frames; a short buffer
  // keeps the voice close behind its controls.
  job->argv = raw_aplay(device_, 48000, {"--buffer-time=40000", "--period-time=10000"});
  job->start_failure = std::string(start_failure);
  job->feed_failure = std::string(feed_failure);
  owner_ = owner;
  // A fresh control for each voice: the previous writer keeps its own, already told to stop, and
  // cannot be revived by this one.
  voice_ = std::make_shared<VoiceControl>();
  return job;
}

// True means running or handed to the launcher. The spawn happens later on the launcher's thread,
// so a failure there is noticed by check_voice() on a later call.
bool AplayPlayer::spawn_theremin_voice() {
  if (const auto known = check_voice(DeviceOwner::theremin)) return *known;
  const auto timbre = load_voice_seed();
  if (!timbre) {
    warn_once("no voice seed — the theremin has no voice to play in (run `sounds ensure-bank`)");
    return false;
  }
  auto job = voice_job(DeviceOwner::theremin, "aplay failed; no theremin",
                       "cannot spawn the theremin writer");
  // Built after voice_job(), which creates `voice_`. The writer's copy keeps the control alive
  // once the player has dropped its own.
  job->feed = [synth = VoiceSynth::wheee(*timbre, 0),
               control = voice_](zorl::OwnedFd input) mutable {
    // Without a thread the feed answers false, and the launcher kills the child and marks the job
    // failed.
    return zorl::start_detached("theremin",
                                [synth = std::move(synth), control = std::move(control),
                                 input = std::move(input)]() mutable {
                                  theremin_writer(std::move(synth), std::move(control),
                                                  std::move(input));
                                })
        .has_value();
  };
  play(std::move(job));
  zorl::log::warn(log_target, "theremin: the PCM is an instrument", {{"seed", timbre->seed}});
  return true;
}

// Works like spawn_theremin_voice(), but the running voice is kept only if it sings the same piece
// and part. Going from part 1 to part 2 of one piece skips the check, and voice_job() silences the
// old part before the new one starts.
bool AplayPlayer::spawn_chorale_voice(const chorale::Score& score, std::uint8_t part) {
  // silence_all() empties `piece_`, and an empty optional equals no name, so `part_` may keep an
  // old value without harm.
  if (piece_ == score.name && part_ == part) {
    if (const auto known = check_voice(DeviceOwner::chorale)) return *known;
  }
  const auto timbre = load_voice_seed();
  if (!timbre) {
    warn_once("no voice seed — this robot cannot sing (run `sounds ensure-bank`)");
    return false;
  }
  const auto seat = chorale::seat_voice(*timbre, static_cast<chorale::VoicePart>(part));
  // Synth and sung part are both made from the same seat, so they have to be built from one
  // seat_voice() result.
  auto synth = VoiceSynth::chorale(seat.timbre, part);
  synth.set_highpass(true, 300.0);
  auto job = voice_job(DeviceOwner::chorale, "aplay failed; no synthesized voice",
                       "cannot spawn the chorale writer");
  job->feed = [synth = std::move(synth), sung = sung_part(score, part, seat),
               control = voice_](zorl::OwnedFd input) mutable {
    return zorl::start_detached("chorale",
                                [synth = std::move(synth), sung = std::move(sung),
                                 control = std::move(control), input = std::move(input)]() mutable {
                                  chorale_writer(std::move(synth), std::move(sung),
                                                 std::move(control), std::move(input));
                                })
        .has_value();
  };
  play(std::move(job));
  // Set only after voice_job(), whose silence_all() would wipe the name; without it the next call
  // would restart a voice that is singing well.
  piece_ = score.name;
  part_ = part;
  zorl::log::warn(log_target, "chorale: singing",
                  {{"part", rpc::chorale_part_name(part).value_or("")}, {"piece", score.name}});
  return true;
}

}  // namespace gaitd::sound
