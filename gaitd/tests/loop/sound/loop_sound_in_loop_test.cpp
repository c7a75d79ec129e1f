/*
 * Runs whole ControlLoop ticks on a fake body and a manual clock to show where sound meets the
 * rest of the loop: the greeting at start, the fall state that mutes petting, the snapshot and the
 * mouth joint. A test writes requests into Intents or answers into the service records, calls
 * tick(), then reads the records, the SharedState or the body's last targets. start() comes before
 * the first tick, and the rig outlives the loop made from it.
 */
#include "gaitd/loop/sound/loop_sound.hpp"

#include <gtest/gtest.h>

#include "gaitd/loop/control_loop.hpp"
#include "zorl_control/body/fake_body.hpp"
#include "zorl_control/body/safety.hpp"

#include "loop_sound_rig.hpp"
#include "walk_model_fixture.hpp"

namespace gaitd::control::sound_rig {
namespace {

using zorl_control::io::FakeBody;

// Members are built in this order: waiter, shared and intents take clock, and params writes the
// model file into folder. The makers handed to the loop capture the address of services, so the
// rig must neither move nor die before the loop.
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
  // Queued only now: the fake detector hands an event to whoever asks next, so an earlier one
  // would be used up before the fall is established.
  rig.services.detector->petting = {pet_detect::PettingEvent::started};
  zorl::log::Capture capture;
  loop.tick();
  EXPECT_EQ(capture.with_message("petting detected (ignored: busy or down)").size(), 1u);
  EXPECT_EQ(clip_names(*rig.services.player), (std::vector<std::string>{"greet"}));
}

TEST(LoopSoundInTheLoop, TheSnapshotCarriesTheChorale) {
  LoopRig rig;
  rig.services.chorale->next = {nullptr, 1, 2.5};
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  rig.intents.request_chorale(true, std::nullopt);
  loop.tick();
  const auto snap = rig.shared->snapshot.load();
  ASSERT_TRUE(snap && snap->state && snap->state->chorale);
  EXPECT_EQ(snap->state->chorale->part, "tenor");
  EXPECT_EQ(snap->state->chorale->beats, 2.5);
  EXPECT_FALSE(snap->state->theremin) << "the theremin is off until asked";
}

// The policy drives: the mouth joint follows the song, else a mouth intent.
struct DrivingRig : LoopRig {
  // Built after the LoopRig base, so the walk model is in params before loop() reads them.
  // EXPECT_TRUE stands here because ASSERT_TRUE needs a function that returns void.
  ControlLoop<FakeBody> loop_ = [this] {
    const auto made = gaitd_test::use_constant_walk_model(params, folder.path());
    EXPECT_TRUE(made) << made.error().text;
    return loop();
  }();

  // Enabled, ramped to Home, then one tick driven by the policy.
  void drive() {
    ASSERT_TRUE(loop_.start());
    intents.set_policy_enabled(true);
    for (int i = 0; i < 103; ++i) loop_.tick();
    ASSERT_EQ(shared->snapshot.load()->state->policy, "walk");
  }
  double mouth_target() const { return (*body.state.last_targets)[MOUTH_JOINT]; }
};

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
  rig.services.chorale->next = {nullptr, 0, 1.0};
  rig.drive();
  rig.intents.set_mouth(1.0);
  // Asked for after drive(), so the opening starts at 0 and this one tick moves it 0.02 / 0.09 of
  // the way to 0.9, which is 0.2; the mouth intent of 1.0 loses.
  rig.intents.request_chorale(true, std::nullopt);
  rig.loop_.tick();
  EXPECT_NEAR(rig.loop_.sound().mouth_opening(), 0.2, 1e-12);
  EXPECT_EQ(rig.mouth_target(),
            zorl_control::safety::mouth_target_from_opening(rig.loop_.sound().mouth_opening()));
}

}  // namespace
}  // namespace gaitd::control::sound_rig
