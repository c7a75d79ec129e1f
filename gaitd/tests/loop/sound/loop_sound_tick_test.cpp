/*
 * Drives the control loop's sound step by hand, one call to requests() per tick, and checks what
 * reached the rig's player and the log. Each test builds a fresh SoundRig, puts input into its
 * intents, clip queue or detector, and then reads the player's records of started clips, rides and
 * skips. Time moves only where a test advances the rig's clock, so the hold limits are exact. The
 * last test leaves the rig aside and checks petting_ignored(), the rule for the flag that the
 * petting test passes in directly.
 */
#include "gaitd/loop/sound/loop_sound.hpp"

#include <gtest/gtest.h>

#include "gaitd/loop/control_loop.hpp"

#include "loop_sound_rig.hpp"
#include "walk_model_fixture.hpp"

namespace gaitd::control::sound_rig {
namespace {

TEST(LoopSoundTick, TagsOfOneTickPlayInTagOrderEachOnce) {
  SoundRig rig;
  rig.request(rpc::SoundTag::coo);
  rig.request(rpc::SoundTag::alarm);
  // The repeated coo merges with the first, and the order of asking does not count: coo, alarm,
  // coo gives two starts, alarm then coo.
  rig.request(rpc::SoundTag::coo);
  rig.sound.requests(rig.intents, {});
  // "alarm" starts and "coo", started after it, cuts it off.
  EXPECT_EQ(clip_names(*rig.services.player), (std::vector<std::string>{"alarm", "coo"}));
  // A second tick with no new request must add nothing, so the count stays at 2.
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(rig.services.player->started.size(), 2u) << "each request is taken once";
  for (const auto& [clip, take_over] : rig.services.player->started) EXPECT_FALSE(take_over);
}

TEST(LoopSoundTick, QueuedClipsAreHeardOneAfterAnother) {
  SoundRig rig;
  rig.sound.queued_clips().push("chirp");
  // The same name twice is deliberate: unlike repeated tags, queued duplicates are kept and each
  // one plays.
  rig.sound.queued_clips().push("chirp");
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(clip_names(*rig.services.player), (std::vector<std::string>{"chirp"}));
  // The test sets this flag itself to act out a clip still playing; the queue moves on only in a
  // tick that finds it false.
  rig.services.player->clip_sounding = true;
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(rig.services.player->started.size(), 1u) << "the second waits for the first's end";
  rig.services.player->clip_sounding = false;
  rig.sound.requests(rig.intents, {});
  EXPECT_EQ(clip_names(*rig.services.player), (std::vector<std::string>{"chirp", "chirp"}));
  // An entry leaves the queue when its clip starts, not when it ends.
  EXPECT_TRUE(rig.sound.queued_clips().waiting().empty());
}

TEST(LoopSoundTick, TheRideFollowsTheHoldAndIsCollectedWhenDone) {
  SoundRig rig;
  rig.request(rpc::SoundTag::wheee);
  rig.sound.requests(rig.intents, {});
  rig.clock.advance(200ms);
  rig.request(rpc::SoundTag::wheee);  // renewed in time
  rig.sound.requests(rig.intents, {});
  // The renewal at 200 ms restarts the count, so at 499 ms the hold is 299 ms old and still Fresh.
  // One more millisecond makes it Stale, which puts the limit at exactly 300 ms.
  rig.clock.advance(299ms);
  rig.sound.requests(rig.intents, {});
  rig.request(rpc::SoundTag::peck);  // skipped: the ride has the device
  rig.clock.advance(1ms);
  rig.sound.requests(rig.intents, {});  // 300 ms without renewal: the ending
  EXPECT_EQ(rig.services.player->owner, DeviceOwner::releasing);
  rig.sound.requests(rig.intents, {});  // the finished player is collected
  const auto& player = *rig.services.player;
  // One entry per tick: start, renewal, 299 ms, 300 ms, and the tick that collects the player.
  // Stale lets the ending play out through releasing, so the device is free only one tick later.
  EXPECT_EQ(player.rides,
            (std::vector<HoldState>{HoldState::Fresh, HoldState::Fresh, HoldState::Fresh,
                                    HoldState::Stale, HoldState::Stale}));
  EXPECT_EQ(player.skipped, (std::vector<std::string>{"peck"}));
  EXPECT_EQ(player.reaps, 1);
  EXPECT_EQ(player.owner, DeviceOwner::free);
}

TEST(LoopSoundTick, AReleasedHoldOrAPowerOffStopsTheRideAtOnce) {
  for (const bool power_off : {false, true}) {
    SCOPED_TRACE(power_off ? "powering off" : "hold set false");
    SoundRig rig;
    rig.request(rpc::SoundTag::wheee);
    rig.sound.requests(rig.intents, {});
    if (!power_off) rig.request(rpc::SoundTag::wheee, false);
    // The clock has not moved, so the hold cannot have run out: Off comes from the false request
    // or from the power-off flag alone. The device is free within this same tick, with no
    // releasing stage.
    rig.sound.requests(rig.intents, {.powering_off = power_off});
    EXPECT_EQ(rig.services.player->rides,
              (std::vector<HoldState>{HoldState::Fresh, HoldState::Off}));
    EXPECT_EQ(rig.services.player->owner, DeviceOwner::free);
  }
}

TEST(LoopSoundTick, PettingCoosUnlessTheRobotIsBusyOrDown) {
  using pet_detect::PettingEvent;
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "busy or down" : "free");
    SoundRig rig;
    rig.services.detector->petting = {PettingEvent::started, PettingEvent::ended};
    rig.services.detector->ambient = {pet_detect::SoundClass::Voice, pet_detect::SoundClass::Noise};
    // The capture must exist before the tick whose messages it is to collect.
    zorl::log::Capture capture;
    rig.sound.requests(rig.intents, {.petting_ignored = ignored});

    const std::vector<std::string> want_first =
        ignored ? std::vector<std::string>{"petting detected (ignored: busy or down)"}
                : std::vector<std::string>{"petting started"};
    auto logged = messages_of_this_module(capture);
    EXPECT_EQ(logged, (std::vector<std::string>{want_first[0], "petting ended", "ambient sound",
                                                "ambient sound"}));
    // An ignored start is still logged, but at debug instead of info.
    EXPECT_EQ(capture.with_message(want_first[0])[0].level,
              ignored ? zorl::log::Level::debug : zorl::log::Level::info);
    const auto ambient = capture.with_message("ambient sound");
    EXPECT_EQ(ambient[0].field("event"), "Voice");
    EXPECT_EQ(ambient[1].field("event"), "Noise");
    EXPECT_EQ(clip_names(*rig.services.player),
              ignored ? std::vector<std::string>{} : std::vector<std::string>{"coo"});
    // Events are used up even when ignored, so petting during a busy spell cannot set off a late
    // coo afterwards.
    EXPECT_TRUE(rig.services.detector->petting.empty());
  }
}
TEST(LoopSoundTick, PettingIsIgnoredWhileDownOrBusyButNotWhileSeated) {
  using zorl_control::policy::PolicyController;
  using zorl_control::policy::SitState;
  testing::TempFolder folder;
  const auto made = gaitd_test::constant_walk_model(folder.path());
  ASSERT_TRUE(made) << made.error().text;
  const std::filesystem::path& model = *made;
  struct Case {
    const char* name;
    bool fallen;
    bool with_controller;
    // Brings the controller into the state under test. It is left empty in the cases without a
    // controller, where calling it would throw.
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
    std::optional<PolicyController> controller;
    if (c.with_controller) {
      // Loaded anew for each case because the controller takes the set over by move.
      auto policies = zorl_control::policy::PolicySet::load({model, {model}}, 0.05);
      ASSERT_TRUE(policies) << policies.error().text();
      // The single skill in this list is the one that start_skill(0) starts in the scripted move
      // case.
      controller.emplace(zorl_control::policy::ControllerTuning{}, std::move(*policies),
                         std::vector<gaitd_params::SkillDef>{{.name = "wave", .duration = 2.0}},
                         nullptr);
      c.put(*controller);
    }
    // Without a controller the optional is empty, and the fallen flag alone decides.
    EXPECT_EQ(petting_ignored(c.fallen, controller), c.ignored);
  }
}

}  // namespace
}  // namespace gaitd::control::sound_rig
