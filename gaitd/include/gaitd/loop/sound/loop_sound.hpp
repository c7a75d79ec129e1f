#pragma once
// The control loop's side of the robot's voice: what it sets up at start-up
// (player, petting detection, theremin, chorale membership, greeting), the
// sound requests of each tick (tags, the ride, petting and ambient events),
// and the singing voices with the head offset and mouth they move.
//
// Control thread only; owned by the loop for its whole life. Nothing here
// waits except a clip played with take-over (at most 1.5 s). Without a
// sound player every tick step here does nothing and requested tags stay
// pending in the intents. Logs under "gaitd".
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gaitd/loop/sound/clip_queue.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/reuse_pool.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/sound/pet_detector.hpp"
#include "gaitd/sound/sound_services.hpp"
#include "gaitd_params/params.hpp"
#include "rpc/robot_state.hpp"
#include "zorl/clock.hpp"
#include "zorl_control/policy/policy_controller.hpp"

namespace gaitd::control {

// The mouth's place in the fifteen-joint order.
inline constexpr std::size_t MOUTH_JOINT = 9;

// ZORL_CHORALE_PIECE: a decimal 0..255 with an optional leading "+"; any
// other text, or none, is no preference.
std::optional<std::uint8_t> preferred_score(std::optional<std::string_view> text);

// The mouth opening a note of `vowel` asks for at `progress` (0..1 through
// the note): open for the first 92 %, closing after.
double vowel_opening(std::uint8_t vowel, double progress);

// Where the mouth (0..1) and the four head offsets (neck_pitch, head_pitch,
// head_yaw, head_roll) head for at position `t` of part `part`.
struct SongPose {
  double mouth = 0.0;
  std::array<double, 4> head{};
};
SongPose song_pose(std::span<const chorale::ScoreNote> notes, std::uint8_t part, double t);

// Petting counts only while the robot is up and its controller runs no
// ground pick, scripted move or rise. A seated robot is not busy.
bool petting_ignored(bool fallen,
                     const std::optional<zorl_control::policy::PolicyController>& controller);

// What tick step 9 needs of the rest of the tick.
struct SoundRequestsTick {
  bool powering_off = false;  // the ride is then treated as released
  bool petting_ignored = false;
};

// What tick step 18 needs of the rest of the tick.
struct VoicesTick {
  zorl::Instant now;
  // The policy-enabled bit is set and the motion mode is Ready.
  bool mouth_allowed = false;
};

// What tick step 18 decided about the mouth joint.
struct VoicesMouth {
  // The song's or the theremin's target, radians.
  std::optional<double> target;
  // The theremin is on or the chorale listens: the mouth intent must not move
  // the joint this tick.
  bool intent_ignored = false;
};

class LoopSound {
 public:
  LoopSound(sound::SoundServices services, zorl::Duration period);

  // Start-up, once: the player, petting detection, theremin, chorale and
  // greeting, each only when the parameters ask for it.
  void start(const gaitd_params::Params& params);

  // Tick step 9.
  void requests(Intents& intents, const SoundRequestsTick& tick);
  // Tick step 18: fills the snapshot's theremin and chorale records; the
  // theremin's sensor text goes into `spare_text`, whose capacity it keeps.
  VoicesMouth voices(Intents& intents, SharedState& shared, const VoicesTick& tick,
                     rpc::RobotState& state, std::string spare_text = {});

  // A clip by name for the rest of the loop ("peck", "chirp"); nothing
  // without a player. See SoundPlayer::play_clip for `take_over`.
  void play(std::string_view clip, bool take_over);
  // Clips to be heard one after another: the sound step starts the next only
  // once the one before has ended.
  ClipQueue& queued_clips() { return queued_; }
  const ClipQueue& queued_clips() const { return queued_; }

  bool has_player() const { return player_ != nullptr; }
  bool has_detector() const { return detector_ != nullptr; }
  bool has_theremin() const { return theremin_ != nullptr; }
  bool has_chorale() const { return chorale_ != nullptr; }
  // Added to the filtered head command of the next tick.
  const std::array<double, 4>& head_offset() const { return head_offset_; }
  double mouth_opening() const { return mouth_opening_; }

 private:
  void start_detector(const gaitd_params::AudioParams& audio);
  void take_petting(bool ignored);
  std::optional<double> play_theremin(Intents& intents, SharedState& shared, const VoicesTick& tick,
                                      rpc::RobotState& state, bool& on, std::string spare_text);
  std::optional<double> sing(Intents& intents, SharedState& shared, const VoicesTick& tick,
                             rpc::RobotState& state, bool theremin_on);
  void stop_voice(sound::DeviceOwner voice);

  sound::SoundServices services_;
  double smoothing_ = 1.0;
  std::unique_ptr<sound::SoundPlayer> player_;
  std::unique_ptr<pet_detect::PetDetector> detector_;
  std::unique_ptr<theremin::Theremin> theremin_;
  std::unique_ptr<chorale::Chorale> chorale_;
  // This tick's heard beacons; kept so their list allocates only as it grows.
  std::vector<rpc::ChoraleHeard> heard_;
  // The beacon channel's ring, a subscriber's message in hand and one being
  // filled hold advertisements at once.
  ReusePool<rpc::ChoraleAdvertise> adverts_{CHORALE_TX_CAPACITY + 4};
  std::optional<sound::Timbre> voice_;
  ClipQueue queued_;
  double theremin_note_hz_ = 0.0;
  std::array<double, 4> head_offset_{};
  double mouth_opening_ = 0.0;
};

}  // namespace gaitd::control
