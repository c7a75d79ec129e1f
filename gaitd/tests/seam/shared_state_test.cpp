/*
 * Checks how SharedState is built from its inputs and how its snapshot cell, channels, notifiers
 * and bus queue behave afterwards. Creation turns params and flags into plain fields and leaves
 * the cells empty. Publishing then stores a snapshot, sends its state on the state channel and
 * wakes the raw task if somebody subscribes to raw data. The order is publish first, raise the
 * cycle counter second, because each snapshot takes its number from that counter. The queue tests
 * follow commands and their reply channels through filling up, cancelling, dropping either end and
 * a pending power claim.
 */
#include "gaitd/seam/shared_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gaitd/seam/sound_bank.hpp"
#include "testing/temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using gaitd::SharedState;
using gaitd::SharedStateInputs;

// The reader is supplied even when there is no installed set, since creation calls it. Tests take
// this as a base and change just what they are about.
SharedStateInputs no_installed_set() {
  return SharedStateInputs{.read_installed_set = [] { return std::nullopt; }};
}

// Takes the inputs by value, so a test that passes an lvalue keeps its own copy and can compute
// expected values from it later.
std::shared_ptr<SharedState> create(SharedStateInputs inputs,
                                    const zorl::Clock& clock = zorl::MonotonicClock::instance()) {
  auto shared = SharedState::create(std::move(inputs), clock);
  EXPECT_TRUE(shared.has_value());
  return std::move(*shared);
}

TEST(SharedStateCreation, ConfigurationFollowsTheParamsAndFlags) {
  // A manual clock moves only when told to, which makes the exact comparison with started_at
  // possible.
  zorl::ManualClock clock;
  auto inputs = no_installed_set();
  inputs.params.bus.protocol = gaitd_params::BusProtocol::feetech;
  inputs.params.control.hz = 3;
  inputs.params.update_gate = {
      .min_achieved_hz = 40.5, .stall_periods = 7, .max_consecutive_errors = 12};
  inputs.params.theremin.enabled = true;
  inputs.params.chorale.accept = true;
  inputs.params.policy.mode = gaitd_params::Mode::roller;
  inputs.params_path = "/tmp/elsewhere/gaitd.toml";
  inputs.unhealthy = true;
  const auto shared = create(inputs, clock);
  EXPECT_EQ(shared->params_path, "/tmp/elsewhere/gaitd.toml");
  EXPECT_EQ(shared->started_at, clock.now());
  // 1/3 s is 333,333,333 ns: whole microseconds, rounded down.
  EXPECT_EQ(shared->control_period_us, 333'333u);
  EXPECT_EQ(shared->min_achieved_hz, 40.5);
  EXPECT_EQ(shared->stall_periods, 7u);
  EXPECT_EQ(shared->max_consecutive_errors, 12u);
  EXPECT_TRUE(shared->native_bus);
  EXPECT_TRUE(shared->policies_enabled);
  EXPECT_TRUE(shared->theremin_enabled);
  EXPECT_TRUE(shared->chorale_accept);
  EXPECT_TRUE(shared->unhealthy);
  EXPECT_FALSE(shared->busy);
  EXPECT_FALSE(shared->read_only);
  EXPECT_FALSE(shared->commissioning);
  // Mode::roller maps to the crouching roller mode. Untouched params give MODE_WALK, as the test
  // of the initial state shows.
  EXPECT_EQ(shared->locomotion_mode.load(), zorl_control::policy::MODE_ROLLER_CROUCH);
}

TEST(SharedStateCreation, OverriddenAndDerivedFlags) {
  // The first row of bools goes into the inputs, the second holds the expected results. In the
  // "theremin without audio" row theremin is true but audio is false, so theremin_enabled must be
  // false while policies_enabled stays true.
  struct Case {
    std::string what;
    bool policy_enabled, audio, theremin, read_only, commissioning;
    bool policies_enabled, theremin_enabled;
  };
  // The command line's overrides are applied to the params before creation:
  // --no-policy switches policy.enabled off whatever the file says.
  const Case cases[] = {
      {"--no-policy", false, true, true, false, false, false, true},
      {"--read-only", false, false, true, true, false, false, false},
      {"--commissioning", false, false, false, true, true, false, false},
      {"theremin without audio", true, false, true, false, false, true, false},
  };
  for (const auto& c : cases) {
    auto inputs = no_installed_set();
    inputs.params.policy.enabled = c.policy_enabled;
    inputs.params.audio.enabled = c.audio;
    inputs.params.theremin.enabled = c.theremin;
    inputs.read_only = c.read_only;
    inputs.commissioning = c.commissioning;
    inputs.busy = true;
    const auto shared = create(inputs);
    EXPECT_EQ(shared->policies_enabled, c.policies_enabled) << c.what;
    EXPECT_EQ(shared->theremin_enabled, c.theremin_enabled) << c.what;
    EXPECT_EQ(shared->read_only, c.read_only) << c.what;
    EXPECT_EQ(shared->commissioning, c.commissioning) << c.what;
    EXPECT_TRUE(shared->busy) << c.what;
  }
}

TEST(SharedStateCreation, StartsWithEmptyCellsAndTheInitialDocuments) {
  const auto shared = create(no_installed_set());
  // The startup document is never null: before any step it already holds an empty steps object, so
  // readers can look up "steps" without a check.
  EXPECT_EQ(*shared->startup.borrow(),
            json::Value(json::Object{{"steps", json::Value(json::Object{})}}));
  EXPECT_EQ(shared->raw_tx.capacity(), 4u);
  EXPECT_EQ(shared->state_tx.capacity(), 256u);
  EXPECT_EQ(shared->chorale_tx.capacity(), 8u);
  EXPECT_EQ(shared->raw_tx.receiver_count(), 0u);
  // Null stands for "nothing yet" in these cells. Code that loads one before the first publication
  // has to test the pointer.
  EXPECT_EQ(shared->snapshot.load(), nullptr);
  EXPECT_EQ(shared->bus_report.load(), nullptr);
  EXPECT_EQ(shared->deployment_error.load(), nullptr);
  EXPECT_EQ(shared->policy_error.load(), nullptr);
  EXPECT_EQ(shared->home_check.load(), nullptr);
  EXPECT_EQ(shared->cpu_throttle.load(), nullptr);
  // try_take consumes a pending wake as well as reporting it, so false shows that creation raised
  // none.
  EXPECT_FALSE(shared->raw_wake->try_take());
  EXPECT_FALSE(shared->control_exited->try_take());
  EXPECT_EQ(shared->locomotion_mode.load(), zorl_control::policy::MODE_WALK);
  EXPECT_EQ(shared->hottest_joint.load(), 0u);
  EXPECT_FALSE(shared->shutting_down.load());
  EXPECT_EQ(shared->bus_queue.size(), 0u);
}

TEST(SharedStateCreation, PolicyDescriptionsComeFromTwoResolutions) {
  // Counts how often creation asks for the installed set. The expected 2 means that a reader with
  // side effects, or one whose answer changes between calls, would be noticed.
  int resolutions = 0;
  auto inputs = no_installed_set();
  inputs.read_installed_set = [&resolutions] {
    ++resolutions;
    return std::nullopt;
  };
  inputs.slot_problems.set(gaitd_params::SlotId::stand, "loading stand.onnx: broken");
  const auto shared = create(inputs);
  EXPECT_EQ(resolutions, 2);
  const auto models = shared->models.load();
  ASSERT_NE(models, nullptr);
  // Works out the expected models separately from the same params and the same absent manifest, so
  // the comparison covers the resolving inside creation.
  const gaitd_params::ResolvedPolicyParams resolved =
      inputs.params.policy.resolve_with_manifest(std::nullopt);
  EXPECT_EQ(*models, zorl_control::policy::configured_models(resolved));
  const auto slots = shared->slot_sources.load();
  ASSERT_NE(slots, nullptr);
  ASSERT_EQ(slots->size(), 7u);
  // The problem recorded for SlotId::stand has to come out at index 1 with its text unchanged, so
  // the order of the slots matters to this check.
  EXPECT_EQ((*slots)[1].slot, "stand");
  EXPECT_EQ((*slots)[1].error, "loading stand.onnx: broken");
  // The daemon's names and the policy code's cells are one and the same.
  EXPECT_EQ(&shared->models, &shared->policy.configured_models);
  EXPECT_EQ(&shared->policy_error, &shared->policy.last_policy_error);
}

// A clip counts at exactly one folder below the bank and with a lower-case .wav ending.
// "greet/wav" has the letters but no extension, "x.wave" has a longer one, and
// "greet/old/hello.wav" lies one level too deep.
TEST(SoundBank, OnlyAWavInsideAFolderOfTheBankCounts) {
  struct Case {
    std::string what;
    std::vector<std::string> files;
    bool present;
  };
  const Case cases[] = {
      {"clip in a folder", {"greet/hello.wav"}, true},
      {"among other files", {"notes.txt", "coo/a.mp3", "coo/b.wav"}, true},
      {"clip directly in the bank", {"hello.wav"}, false},
      {"upper-case extension", {"greet/hello.WAV"}, false},
      {"other extensions only", {"greet/hello.mp3", "greet/wav", "greet/x.wave"}, false},
      {"two folders deep", {"greet/old/hello.wav"}, false},
      {"empty bank", {}, false},
  };
  for (const auto& c : cases) {
    testing::TempFolder bank("sound-bank");
    // Four bytes are enough as content: the name and place of a file decide, not whether it can be
    // played.
    for (const auto& file : c.files) bank.write(file, "RIFF");
    EXPECT_EQ(gaitd::sound_bank::has_clips(bank.path()), c.present) << c.what;
  }
  testing::TempFolder none("sound-bank");
  // A bank path that does not exist gives false, not an error, the same answer as for an empty
  // bank.
  EXPECT_FALSE(gaitd::sound_bank::has_clips(none / "missing"));
}

TEST(SoundBank, CountsOnlyWhileAudioIsOn) {
  testing::TempFolder bank("sound-bank");
  bank.write("greet/hello.wav", "RIFF");
  // The same bank with a valid clip is used both times, so the audio switch alone accounts for the
  // difference.
  for (const bool audio : {true, false}) {
    auto inputs = no_installed_set();
    inputs.params.audio.enabled = audio;
    inputs.params.audio.bank = bank.path();
    EXPECT_EQ(create(inputs)->sound_bank_present, audio);
  }
}

// Numbers the snapshot one above the counter but does not raise the counter, so two calls in a row
// without publish give the same number. t_ns is free for the caller to tell publications apart.
gaitd::RobotSnapshot snapshot_of(const SharedState& shared, std::uint64_t t_ns) {
  gaitd::RobotSnapshot next;
  next.published_cycle = shared.cycles.load() + 1;
  auto state = std::make_shared<rpc::RobotState>();
  state->t_ns = t_ns;
  next.state = std::move(state);
  return next;
}

// As the loop does it: publish, then raise the counter.
void publish(SharedState& shared, std::uint64_t t_ns) {
  shared.publish_snapshot(snapshot_of(shared, t_ns));
  // After this the counter equals the number of the latest snapshot. Raising it before the
  // snapshot is made would start the numbers at 2.
  shared.cycles.fetch_add(1);
}

TEST(PublishSnapshot, WithoutRawReceiversTheRawTaskIsNotWoken) {
  const auto shared = create(no_installed_set());
  auto states = shared->state_tx.subscribe();
  publish(*shared, 5);
  EXPECT_FALSE(shared->raw_wake->try_take());
  const auto latest = shared->snapshot.load();
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(latest->published_cycle, 1u);
  // The very record of the snapshot goes out on the state channel.
  auto sent = states.try_recv();
  ASSERT_EQ(sent.status, zorl::RecvStatus::message);
  // Compares shared pointers, hence addresses: an equal copy of the state would fail.
  EXPECT_EQ((*sent.message)->state(), latest->state);
}

TEST(PublishSnapshot, ABusyRawTaskWakesOnceAndFindsTheLatest) {
  const auto shared = create(no_installed_set());
  // Never read from. It exists so that the raw channel has a receiver, without which publishing
  // leaves raw_wake alone.
  auto raw = shared->raw_tx.subscribe();
  publish(*shared, 1);
  const std::uint64_t seen = shared->snapshot.load()->published_cycle;
  // Takes the wake of the first publication, so that the one found below can come only from the
  // three that follow.
  EXPECT_TRUE(shared->raw_wake->try_take());
  // Three publications while the task is busy elsewhere.
  for (std::uint64_t t = 2; t <= 4; ++t) publish(*shared, t);
  bool woke = false;
  // woke starts false and woke_again true, the opposite of what is expected, so both have to be
  // assigned by the task for the test to pass.
  bool woke_again = true;
  std::uint64_t found = 0;
  std::thread task([&] {
    // The three wakes have merged into one, so this returns at once and the try_take below finds
    // nothing. The snapshot is number 4 by then, three after the 1 in seen.
    woke = shared->raw_wake->wait_for(10s);
    found = shared->snapshot.load()->published_cycle;
    woke_again = shared->raw_wake->try_take();
  });
  task.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(woke_again);
  EXPECT_EQ(found, seen + 3);
  EXPECT_EQ(shared->snapshot.load()->state->t_ns, 4u);
}

TEST(PublishSnapshot, AReaderKeepsItsSnapshotAfterTheNextPublication) {
  const auto shared = create(no_installed_set());
  publish(*shared, 1);
  // Holds shared ownership, so the next publication replaces the pointer in the cell and leaves
  // this record untouched.
  const auto held = shared->snapshot.load();
  publish(*shared, 2);
  EXPECT_EQ(held->state->t_ns, 1u);
  EXPECT_EQ(shared->snapshot.load()->state->t_ns, 2u);
  EXPECT_EQ(shared->snapshot.load()->published_cycle, held->published_cycle + 1);
}

// An entry whose answer the test reads back through the receiver.
struct QueuedCommand {
  // Entry and receiver are the two ends of one reply channel. Destroying either is visible to the
  // other, so a test must keep the receiver for as long as the requester should seem to wait.
  gaitd::BusCommandEntry entry;
  gaitd::BusReplyReceiver receiver;
};

// The position serves as a tag by which tests recognise the command when it comes out again.
QueuedCommand queued(std::uint16_t position) {
  auto channel = gaitd::make_bus_reply_channel().value();
  return {{rpc::BusCommand{rpc::BusCommand::Move{.id = 20, .position = position, .duration_ms = 500}},
           std::move(channel.sender)},
          std::move(channel.receiver)};
}

// std::get throws if the entry holds another command, so this is for entries made by queued.
std::uint16_t position_of(const gaitd::BusCommandEntry& entry) {
  return std::get<rpc::BusCommand::Move>(entry.command.command).position;
}

TEST(BusQueue, HoldsSixteenInOrderAndRefusesTheSeventeenth) {
  const auto shared = create(no_installed_set());
  auto& queue = shared->bus_queue;
  // Keeps the receivers alive past each loop pass, so every queued entry still has a waiting
  // requester.
  std::vector<gaitd::BusReplyReceiver> receivers;
  for (std::uint16_t i = 0; i < gaitd::BusQueue::CAPACITY; ++i) {
    auto command = queued(i);
    EXPECT_EQ(queue.push(command.entry), gaitd::PushOutcome::queued);
    receivers.push_back(std::move(command.receiver));
  }
  auto seventeenth = queued(99);
  EXPECT_EQ(queue.push(seventeenth.entry), gaitd::PushOutcome::full);
  // push takes the entry by reference and leaves it intact on refusal, so the caller can still
  // answer or retry it.
  EXPECT_EQ(position_of(seventeenth.entry), 99u);  // handed back
  EXPECT_EQ(queue.size(), 16u);
  EXPECT_EQ(position_of(*queue.take()), 0u);
  auto sixteenth = queued(16);
  EXPECT_EQ(queue.push(sixteenth.entry), gaitd::PushOutcome::queued);
  // Command 0 was taken above and 16 went in behind 15, so 1 to 16 come out in order, which also
  // shows that the freed place was reused.
  for (std::uint16_t i = 1; i <= 16; ++i) EXPECT_EQ(position_of(*queue.take()), i);
  EXPECT_FALSE(queue.take().has_value());
}

TEST(BusQueue, ARelaxGoesFirstAndCancelsEveryoneWaiting) {
  const auto shared = create(no_installed_set());
  auto& queue = shared->bus_queue;
  auto first = queued(1);
  auto second = queued(2);
  ASSERT_EQ(queue.push(first.entry), gaitd::PushOutcome::queued);
  ASSERT_EQ(queue.push(second.entry), gaitd::PushOutcome::queued);
  auto relax = gaitd::make_bus_reply_channel().value();
  // Goes in by its own method, not by push. What was waiting is not just overtaken but removed,
  // leaving a queue size of 1.
  queue.push_relax({rpc::BusCommand{rpc::BusCommand::Relax{}}, std::move(relax.sender)});

  for (const auto* receiver : {&first.receiver, &second.receiver}) {
    // A cancelled requester is woken and gets an error as its answer, so it need not wait for a
    // timeout.
    ASSERT_TRUE(receiver->ready()->try_take());
    ASSERT_TRUE(receiver->answer());
    EXPECT_EQ(receiver->answer()->error().text, "cancelled by relax");
  }
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<rpc::BusCommand::Relax>(queue.take()->command.command));
}

TEST(BusQueue, EachEndOfAReplyLearnsWhenTheOtherLeaves) {
  auto command = queued(1);
  EXPECT_TRUE(command.entry.reply.requester_waiting());
  {
    // The move ends the receiver's life at the closing brace, which is how a requester that gives
    // up is imitated.
    auto receiver = std::move(command.receiver);
  }
  EXPECT_FALSE(command.entry.reply.requester_waiting());

  auto unanswered = queued(2);
  { auto entry = std::move(unanswered.entry); }
  // Dropping an entry unanswered also raises ready. A woken requester therefore has to look at
  // answer(), which is empty here, before using it.
  EXPECT_TRUE(unanswered.receiver.ready()->try_take());
  EXPECT_TRUE(unanswered.receiver.sender_dropped());
  EXPECT_FALSE(unanswered.receiver.answer());
}

TEST(BusQueue, PowerPendingIsATestAndSetThatRefusesNewEntriesUntilCleared) {
  const auto shared = create(no_installed_set());
  auto& queue = shared->bus_queue;
  EXPECT_FALSE(queue.power_pending());
  EXPECT_TRUE(queue.claim_power());
  EXPECT_FALSE(queue.claim_power());
  EXPECT_TRUE(queue.power_pending());
  auto refused = queued(1);
  EXPECT_EQ(queue.push(refused.entry), gaitd::PushOutcome::power_pending);
  queue.clear_power();
  // The same entry is pushed again, which works because the refusal did not consume it.
  EXPECT_EQ(queue.push(refused.entry), gaitd::PushOutcome::queued);
  // A command already in the queue does not stop a new claim; the claim only keeps further pushes
  // out.
  EXPECT_TRUE(queue.claim_power());
}

}  // namespace
