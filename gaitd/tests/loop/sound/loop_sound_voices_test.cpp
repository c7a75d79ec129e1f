/*
 * Runs the control loop's sound step, voices(), one tick at a time over a rig of fakes and checks
 * what the tick leaves behind. A tick test sets up the fake theremin or chorale, then reads the
 * returned mouth, the player's voice control, the shared state and the RobotState record. Both
 * instruments compete for one loudspeaker, whose owner goes from free to an instrument, then to
 * releasing, and back to free once requests() has reaped the voice. shaped_level() and song_pose()
 * are also checked alone, so that tick tests can use them for expected values.
 */
#include "gaitd/loop/sound/loop_sound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gaitd/sound/shaped_level.hpp"
#include "zorl_control/body/safety.hpp"

#include "loop_sound_rig.hpp"

namespace gaitd::control::sound_rig {
namespace {

TEST(LoopSoundTheremin, TheHandPlaysTheNoteAndOpensTheMouth) {
  SoundRig rig;
  auto shared = SharedState::create({}, rig.clock).value();
  // Closeness 0.5 drives two outputs: it picks the note and is also the mouth opening. The 0.3 m
  // range goes to the record.
  rig.services.theremin->reading = {"12 usable · 4", 12, true, 0.3, 0.5, false};
  rig.intents.request_theremin(true);
  rpc::RobotState state;
  const auto mouth = rig.sound.voices(rig.intents, *shared,
                                      {.now = rig.clock.now(), .mouth_allowed = true}, state);

  // Computed from the player's own voice, so this checks that closeness and timbre reach the note;
  // the curve itself has its own test below.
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
  // A copy taken before the release: the player drops its own pointer, so the cleared running flag
  // can still be read through this one.
  const auto control = rig.services.player->theremin;
  ASSERT_TRUE(control);
  rig.intents.request_theremin(false);
  const auto off = rig.sound.voices(rig.intents, *shared, {.now = rig.clock.now()}, state);
  EXPECT_FALSE(control->running.load());
  EXPECT_FALSE(rig.services.player->theremin);
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::releasing);
  EXPECT_FALSE(off.intent_ignored) << "the mouth intent counts again";
  // Letting go takes two calls. voices() clears running and marks the device as releasing;
  // requests() then reaps the player, and the device is free again.
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(rig.services.player->reaps, 1);
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::free);
}

TEST(LoopSoundTheremin, TheNoteSpansTheVoiceGeometricallyFromClosenessZeroToOne) {
  const sound::Timbre voice{.base_hz = 200.0, .theremin_span = 0.4, .seed = 1};
  // With these numbers the span is 170 Hz to 360 Hz. Closeness 0.5 gives sqrt(170 * 360), about
  // 247.4 Hz, where a linear span would give 265; -0.3 and 1.7 are held at the ends.
  const double low = 0.85 * 200.0, high = 200.0 * (1.6 + 0.5 * 0.4);
  const std::vector<std::pair<double, double>> cases = {
      {0.0, low}, {1.0, high}, {0.5, std::sqrt(low * high)}, {-0.3, low}, {1.7, high}};
  for (const auto& [closeness, hz] : cases) {
    EXPECT_NEAR(sound::shaped_level(voice, closeness), hz, 1e-9) << "closeness " << closeness;
  }
}

TEST(LoopSoundTheremin, AVoiceThatCannotStartIsAskedAgainNextTick) {
  SoundRig rig;
  auto shared = SharedState::create({}, rig.clock).value();
  rig.services.theremin->reading.hand = true;
  rig.services.player->voices_start = false;
  const int loads_at_start = rig.services.player->voice_loads;
  rig.intents.request_theremin(true);
  rpc::RobotState state;
  rig.sound.voices(rig.intents, *shared, {.now = rig.clock.now()}, state);
  // A failed start must not claim the device: the request still stands, and the next tick starts
  // the voice without a new one.
  EXPECT_FALSE(rig.services.player->theremin);
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::free);
  rig.services.player->voices_start = true;
  rig.sound.voices(rig.intents, *shared, {.now = rig.clock.now()}, state);
  ASSERT_TRUE(rig.services.player->theremin);
  EXPECT_EQ(rig.services.player->theremin->b.load(), 1.0);
  EXPECT_EQ(rig.services.player->voice_loads - loads_at_start, 2)
      << "the voice is asked on every tick with a hand";
}

// Each vowel has its own opening, and from 92 % of the note on the mouth keeps a fifth of it:
// vowel 1 goes from 0.65 to 0.13. The note's loudness of 0.85 does not scale the opening.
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
  // The head keeps swaying in a rest, with periods of 1, 8 and 4 beats. At 2.5 that leaves index 1
  // near 0, index 2 at about 0.046 and index 3 at about -0.057.
  EXPECT_DOUBLE_EQ(rest.head[1], 0.025 * std::sin(TAU * t_rest));
  EXPECT_DOUBLE_EQ(rest.head[2], 0.05 * std::sin(TAU * t_rest * 0.125));
  EXPECT_DOUBLE_EQ(rest.head[3], 0.08 * std::sin(TAU * t_rest * 0.25));
  EXPECT_EQ(rest.head[0], 0.0);
  // The loudest alto note (the tenor's 1.0 does not count) bows fully.
  const SongPose loud = song_pose(notes, 2, t_loud);
  EXPECT_DOUBLE_EQ(loud.head[1], 0.025 * std::sin(TAU * t_loud) - 0.1);
  // The alto's soft note of 0.4 adds no bow, the loud one of 0.8 the full 0.1. At 0.5 and 1.5 the
  // sine is almost zero, so the bow is nearly all that differs.
  const SongPose soft = song_pose(notes, 2, 0.5);
  EXPECT_DOUBLE_EQ(soft.head[1], 0.025 * std::sin(TAU * 0.5));
}

// A rig whose fake chorale is halfway through a soprano note: part 3 at beat 5 of 10, before the
// closing at 9.2, so the pose asks for a mouth of 0.9. Tests change next to alter the step that
// voices() sees.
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

TEST(LoopSoundChorale, TheMouthAndHeadFollowTheSongSmoothly) {
  ChoraleRig rig;
  rig.intents.request_chorale(true, 2);
  rpc::RobotState state;
  const auto mouth = rig.tick(true, state);
  EXPECT_EQ(rig.services.chorale->listening_calls,
            (std::vector<std::pair<bool, std::optional<std::uint8_t>>>{{true, 2}}));
  // a = 0.02 / 0.09: from 0 toward 0.9 one tick goes to 0.2.
  EXPECT_NEAR(rig.sound.mouth_opening(), 0.2, 1e-12);
  // The joint gets the smoothed opening of 0.2, not the pose's 0.9, so the mouth does not jump
  // when a song starts.
  EXPECT_EQ(mouth.target,
            zorl_control::safety::mouth_target_from_opening(rig.sound.mouth_opening()));
  EXPECT_TRUE(mouth.intent_ignored);
  const SongPose target = song_pose(rig.services.chorale->performed.notes, 3, 5.0);
  for (std::size_t i = 0; i < 4; ++i) {
    // The head takes the same fraction of its way. Index 3 is 0.08 in the pose at beat 5, so the
    // first tick moves it to about 0.018.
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

TEST(LoopSoundChorale, WithoutThePolicyTheSongMovesTheHeadButNotTheMouthJoint) {
  ChoraleRig rig;
  rig.intents.request_chorale(true, std::nullopt);
  rpc::RobotState state;
  const auto mouth = rig.tick(false, state);
  EXPECT_EQ(rig.services.chorale->listening_calls[0].second, std::nullopt);
  // Without permission the joint gets no target, yet the mouth intent is still ignored while the
  // song is on.
  EXPECT_FALSE(mouth.target);
  EXPECT_TRUE(mouth.intent_ignored);
  EXPECT_NE(rig.sound.head_offset()[1], 0.0);
}

TEST(LoopSoundChorale, StoppingLetsTheHeadSettleAndTheVoiceGo) {
  ChoraleRig rig;
  rig.intents.request_chorale(true, std::nullopt);
  rpc::RobotState state;
  rig.tick(true, state);
  const auto head = rig.sound.head_offset();
  const auto control = rig.services.player->chorale;
  rig.intents.request_chorale(false, std::nullopt);
  rig.services.chorale->next = {nullptr, chorale::NO_PART, 0.0};
  const auto mouth = rig.tick(true, state);
  EXPECT_FALSE(mouth.target) << "a chorale that does not listen leaves the mouth alone";
  EXPECT_FALSE(mouth.intent_ignored);
  EXPECT_EQ(rig.sound.mouth_opening(), 0.0);
  for (std::size_t i = 0; i < 4; ++i) {
    // One tick takes away 2/9 of the offset and leaves 7/9: about 0.018 at index 3 falls to about
    // 0.014. The mouth opening does not decay like this; it is 0 at once.
    EXPECT_NEAR(rig.sound.head_offset()[i], head[i] * (1.0 - 0.02 / 0.09), 1e-12);
  }
  EXPECT_FALSE(control->running.load());
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::releasing);
  EXPECT_FALSE(state.chorale->part);
}

TEST(LoopSoundChorale, HeardBeaconsAreFollowedInOrderAndOwnBeaconsGoOut) {
  ChoraleRig rig;
  auto receiver = rig.shared->chorale_tx.subscribe();
  for (const char* from : {"robot-a", "robot-b"}) rig.intents.push_heard({{}, from, 0});
  rig.intents.request_chorale(true, std::nullopt);
  rig.services.chorale->advert = rpc::ChoraleAdvertise{rpc::ChoraleBeacon{4, 2, 3, 99, {}}, true};
  // The step carries a pointer, not a copy, so the advertisement lives in the fake, where it
  // outlasts the tick that sends it.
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
  // The advertisement's own false goes out although the chorale is listening: the message is
  // passed on as the chorale wrote it.
  EXPECT_FALSE((*sent.message)->listening);
  ASSERT_TRUE(state.chorale);
  EXPECT_EQ(state.chorale->voices, 3u);
  EXPECT_TRUE(state.chorale->joining);
  EXPECT_FALSE(state.chorale->part);
  // The step's 0.0 is left out of the record rather than shown as beat 0, since the step has no
  // part.
  EXPECT_FALSE(state.chorale->beats);
  rig.services.chorale->next = {};
  rig.tick(true, state);
  EXPECT_EQ(receiver.try_recv().status, zorl::RecvStatus::empty) << "nothing to send, nothing sent";
}

TEST(LoopSoundChorale, ASongMouthWinsOverTheTheremin) {
  ChoraleRig rig;
  rig.services.theremin->reading.hand = true;
  rig.services.theremin->reading.closeness = 1.0;
  rig.intents.request_theremin(true);
  rig.intents.request_chorale(true, std::nullopt);
  rpc::RobotState state;
  const auto mouth = rig.tick(true, state);
  // Closeness 1.0 would ask for a fully open mouth through the theremin; the target follows the
  // song's smoothed opening instead.
  EXPECT_EQ(mouth.target,
            zorl_control::safety::mouth_target_from_opening(rig.sound.mouth_opening()));
  EXPECT_TRUE(state.theremin && state.chorale);
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::theremin)
      << "the theremin keeps the loudspeaker while it is on";
  // The song moves the mouth here without a voice of its own, because the loudspeaker has one
  // owner at a time.
  EXPECT_FALSE(rig.services.player->chorale);
}

}  // namespace
}  // namespace gaitd::control::sound_rig
