/*
 * Exercises the record through which requests reach the control loop. Setters store the latest
 * value for read() to copy, while one-shot requests wait until a take or an exchange removes them,
 * and a newer one merges with or replaces the one waiting. One state word ties the groups
 * together: it holds the policy switch and a generation, and a motion request carries a copy of
 * it. Tests about age or staleness pass in a manual clock, so their limits are exact. The small
 * list that drops its oldest entries is tested at the end.
 */
#include "gaitd/seam/intents.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gaitd/seam/drop_oldest_list.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Intents, FreshRecordHoldsStillWithVelocityAgedSinceCreation) {
  zorl::ManualClock clock;
  gaitd::Intents intents(clock);
  clock.advance(250ms);
  const auto view = intents.read();
  EXPECT_EQ(view.vx, 0.0);
  EXPECT_EQ(view.vy, 0.0);
  EXPECT_EQ(view.vyaw, 0.0);
  // Velocity is stamped at creation, so a record nobody has written to ages like an old command
  // instead of showing an age of zero.
  EXPECT_EQ(view.velocity_age, 250ms);
  EXPECT_EQ(view.head, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(view.pose.active);
  EXPECT_EQ(view.mouth, 0.0);
  EXPECT_FALSE(view.policy_enabled);
  EXPECT_EQ(view.generation, 0u);
  EXPECT_EQ(intents.hold_state(), gaitd::HoldState::Off);
  EXPECT_EQ(intents.mode_request.load(), gaitd::MODE_NONE);
  EXPECT_FALSE(intents.motion_request_pending());
}

TEST(Intents, ReadCopiesTheLatestIntentsWithTheVelocityAge) {
  zorl::ManualClock clock;
  gaitd::Intents intents(clock);
  clock.advance(1s);
  intents.set_velocity(0.3, -0.1, 0.5);
  intents.set_head(0.1, 0.2, 0.3, 0.4);
  intents.set_pose(0.02, 0.1, -0.1, true);
  intents.set_mouth(0.7);
  // The extra 999 ns are less than one microsecond and must vanish from the age.
  clock.advance(40ms + 999ns);
  const auto view = intents.read();
  EXPECT_EQ(view.vx, 0.3);
  EXPECT_EQ(view.vy, -0.1);
  EXPECT_EQ(view.vyaw, 0.5);
  // Stamps are whole microseconds.
  EXPECT_EQ(view.velocity_age, 40ms);
  EXPECT_EQ(view.head, (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(view.pose.z, 0.02);
  EXPECT_TRUE(view.pose.active);
  EXPECT_EQ(view.mouth, 0.7);
  // The manual clock had advanced 1 s when the velocity was set, hence a stamp of 1,000,000 µs.
  EXPECT_EQ(intents.velocity.load()->at_us, 1'000'000u);
}

TEST(Intents, StateWordCountsEveryEnableAndDisable) {
  gaitd::Intents intents;
  struct Step {
    std::string what;
    std::function<void(gaitd::Intents&)> run;
    std::uint64_t word;
  };
  // All steps run on one object, so order matters. The word is generation * 2 plus the enabled
  // bit: the first enable gives 1 * 2 + 1 = 3, and repeating it changes nothing. Each disable
  // raises the generation even when already disabled, so the two relaxes give 4 and 6. The next
  // disable gives 8, the enable 5 * 2 + 1 = 11, and the reboot 6 * 2 = 12.
  const Step steps[] = {
      {"enable", [](auto& i) { i.set_policy_enabled(true); }, 3},
      {"enable again", [](auto& i) { i.set_policy_enabled(true); }, 3},
      {"relax", [](auto& i) { i.request_relax(); }, 4},
      {"relax again", [](auto& i) { i.request_relax(); }, 6},
      {"disable while disabled", [](auto& i) { i.set_policy_enabled(false); }, 8},
      {"enable", [](auto& i) { i.set_policy_enabled(true); }, 11},
      {"reboot", [](auto& i) { i.request_reboot({3}); }, 12},
  };
  for (const auto& step : steps) {
    step.run(intents);
    EXPECT_EQ(intents.state.load(), step.word) << step.what;
    const auto view = intents.read();
    EXPECT_EQ(view.policy_enabled, (step.word & 1) != 0) << step.what;
    EXPECT_EQ(view.generation, step.word >> 1) << step.what;
  }
}

TEST(Intents, MotionRequestCarriesTheWordAndSequenceOfTheMoment) {
  gaitd::Intents intents;
  intents.set_policy_enabled(true);
  // Dropping raises request_seq to 1 even with nothing pending. The skill request below must then
  // carry that 1 and the state word 3, by which a later disable or drop can be told apart from it.
  intents.drop_motion_request();
  intents.request_skill(4);
  ASSERT_TRUE(intents.motion_request_pending());
  auto request = intents.motion_request.load();
  EXPECT_EQ(request->skill, 4u);
  EXPECT_EQ(request->state, 3u);
  EXPECT_EQ(request->seq, 1u);
  // No bit exists for position 30: the pending request stays as it was.
  intents.request_skill(30);
  EXPECT_EQ(intents.motion_request.load(), request);
  intents.request_skill(29);
  // Position 29 is accepted and replaces the waiting request, so the highest usable position lies
  // between 29 and the ignored 30.
  EXPECT_EQ(intents.motion_request.load()->skill, 29u);
}

TEST(Intents, LifecycleAndOneShotRequests) {
  struct Case {
    std::string what;
    std::function<void(gaitd::Intents&)> run;
    std::uint8_t lifecycle;
    std::uint32_t skill_bits;  // before: 0b101
    bool motion_dropped;
    bool shutdown;
  };
  const Case cases[] = {
      {"init", [](auto& i) { i.request_init(); }, 1, 0, true, false},
      {"home", [](auto& i) { i.request_home(); }, 3, 0, true, false},
      {"relax", [](auto& i) { i.request_relax(); }, 2, 0, true, false},
      {"shutdown", [](auto& i) { i.request_shutdown(); }, 0, 0b101, true, true},
      {"theremin", [](auto& i) { i.request_theremin(true); }, 0, 0b101, false, false},
  };
  for (const auto& c : cases) {
    gaitd::Intents intents;
    // Seeded so that clearing shows: init, home and relax set the bits to 0, while shutdown and
    // theremin leave them alone.
    intents.skill_bits.store(0b101);
    // Gives each case a pending motion request to drop. Asking for a skill does not raise
    // request_seq, so any count seen below comes from the case itself.
    intents.request_skill(1);
    c.run(intents);
    EXPECT_EQ(intents.lifecycle.load(), c.lifecycle) << c.what;
    EXPECT_EQ(intents.skill_bits.load(), c.skill_bits) << c.what;
    EXPECT_EQ(intents.motion_request_pending(), !c.motion_dropped) << c.what;
    // Dropping the motion request and raising request_seq go together, once per call.
    EXPECT_EQ(intents.request_seq.load(), c.motion_dropped ? 1u : 0u) << c.what;
    EXPECT_EQ(intents.shutdown_request.load(), c.shutdown ? 1 : 0) << c.what;
  }
}

TEST(Intents, FeatureRequestsStoreTheirBytes) {
  gaitd::Intents intents;
  intents.request_theremin(true);
  // The exchange reads the byte and clears it in one step, so a request is seen once and the next
  // one starts from an empty slot.
  EXPECT_EQ(intents.theremin_request.exchange(0), gaitd::THEREMIN_ON);
  intents.request_theremin(false);
  EXPECT_EQ(intents.theremin_request.load(), gaitd::THEREMIN_OFF);
  intents.request_chorale(true, 7);
  EXPECT_EQ(intents.chorale_request.load(), gaitd::CHORALE_START);
  EXPECT_EQ(intents.chorale_piece.load(), 7);
  intents.request_chorale(false, std::nullopt);
  EXPECT_EQ(intents.chorale_request.load(), gaitd::CHORALE_STOP);
  // Stopping without a piece stores 0, so the earlier 7 does not linger.
  EXPECT_EQ(intents.chorale_piece.load(), 0);
  intents.request_mode(2);
  EXPECT_EQ(intents.mode_request.exchange(gaitd::MODE_NONE), 2);
}

TEST(Intents, SoundTagsAreBitsSeenOnceInTagOrder) {
  gaitd::Intents intents;
  intents.request_sound(4, std::nullopt);  // chirp
  intents.request_sound(4, std::nullopt);
  // Each tag is one bit, so two chirps before a take merge into one: 1 << 4, not a count of two.
  EXPECT_EQ(intents.sound_bits.load(), 1u << 4);
  EXPECT_EQ(intents.take_sounds(), (std::vector<std::uint8_t>{4}));
  intents.request_sound(3, true);  // the hold means nothing for a one-shot tag
  intents.request_sound(1, std::nullopt);
  // Tag 3 was asked for first but 1 comes out first: bits keep no order of arrival.
  EXPECT_EQ(intents.take_sounds(), (std::vector<std::uint8_t>{1, 3}));
  EXPECT_EQ(intents.sound_bits.load(), 0u);
  EXPECT_TRUE(intents.take_sounds().empty());
  // Wheee is a hold, never a bit.
  intents.request_sound(gaitd::SOUND_TAG_WHEEE, std::nullopt);
  EXPECT_EQ(intents.sound_bits.load(), 0u);
}

TEST(Intents, WheeeHoldStaysFreshWhileRepeatedAndGoesStaleAfter300ms) {
  zorl::ManualClock clock;
  gaitd::Intents intents(clock);
  intents.request_sound(gaitd::SOUND_TAG_WHEEE, std::nullopt);
  EXPECT_EQ(intents.hold_state(), gaitd::HoldState::Fresh);
  // Five repeats 200 ms apart span a full second, far past the 300 ms limit, so freshness must
  // count from the latest repeat and not from the first press.
  for (int i = 0; i < 5; ++i) {
    clock.advance(200ms);
    EXPECT_EQ(intents.hold_state(), gaitd::HoldState::Fresh);
    intents.request_sound(gaitd::SOUND_TAG_WHEEE, std::nullopt);
  }
  // One microsecond short of 300 ms is still fresh; the next step reaches 300 ms exactly and is
  // stale.
  clock.advance(299'999us);
  EXPECT_EQ(intents.hold_state(), gaitd::HoldState::Fresh);
  clock.advance(1us);
  EXPECT_EQ(intents.hold_state(), gaitd::HoldState::Stale);
  intents.request_sound(gaitd::SOUND_TAG_WHEEE, true);
  EXPECT_EQ(intents.hold_state(), gaitd::HoldState::Fresh);
  // An explicit release gives Off at once, which is distinct from the Stale state of a hold that
  // was simply no longer repeated.
  intents.request_sound(gaitd::SOUND_TAG_WHEEE, false);
  EXPECT_EQ(intents.hold_state(), gaitd::HoldState::Off);
}

TEST(Intents, RebootListIsTakenOnceAndReplacedByANewerOne) {
  gaitd::Intents intents;
  EXPECT_EQ(intents.take_reboot(), std::nullopt);
  // Enabled first so that the disable done by a reboot request can be seen.
  intents.set_policy_enabled(true);
  intents.request_reboot({1, 2});
  intents.request_reboot({7});
  EXPECT_FALSE(intents.read().policy_enabled);
  // The newer list replaces the waiting one; they are not joined into 1, 2, 7.
  EXPECT_EQ(intents.take_reboot(), (std::vector<std::uint8_t>{7}));
  EXPECT_EQ(intents.take_reboot(), std::nullopt);
}

TEST(Intents, HeardKeepsTheLatest64ReportsOldestFirst) {
  gaitd::Intents intents;
  // One report more than the list holds, so r0 is pushed out and r1 becomes the oldest.
  for (std::uint64_t i = 0; i < 65; ++i) {
    rpc::ChoraleHeard heard;
    heard.from = "r" + std::to_string(i);
    heard.age_us = i;
    intents.push_heard(std::move(heard));
  }
  const auto heard = intents.take_heard();
  // Stops the test on a wrong size, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(heard.size(), 64u);
  EXPECT_EQ(heard.front().from, "r1");
  EXPECT_EQ(heard.back().from, "r64");
  EXPECT_TRUE(intents.take_heard().empty());
}

TEST(Intents, SlotChangeIsTakenOnceAndANewerOneReplacesIt) {
  using zorl_control::policy::SlotChange;
  gaitd::Intents intents;
  EXPECT_EQ(intents.take_slot_change(), std::nullopt);
  intents.request_policy_change(
      SlotChange{SlotChange::Set{gaitd_params::SlotId::walk, "/models/a/policy.onnx"}});
  // Replaces the waiting walk change entirely, so the loop would take only the reset.
  intents.request_policy_change(SlotChange{SlotChange::ResetAll{}});
  EXPECT_EQ(intents.take_slot_change(), SlotChange{SlotChange::ResetAll{}});
  EXPECT_EQ(intents.take_slot_change(), std::nullopt);
}

TEST(DropOldestList, KeepsTheLatestEntriesOldestFirst) {
  gaitd::DropOldestList<int> heard(64);
  for (int i = 0; i < 65; ++i) heard.push(i);
  const auto taken = heard.take();
  ASSERT_EQ(taken.size(), 64u);
  EXPECT_EQ(taken.front(), 1);
  EXPECT_EQ(taken.back(), 64);
  EXPECT_TRUE(heard.take().empty());
  // Taking empties the list but leaves it usable, so later entries start a new batch.
  heard.push(100);
  EXPECT_EQ(heard.take(), (std::vector<int>{100}));
}

}  // namespace
