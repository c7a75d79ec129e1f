// The control loop on the native Feetech bus while the emulated bus corrupts
// reply bytes at random (fixed seed): the loop keeps its rate, and what did
// not come in coasts, then holds.
//
// The loop runs on the emulator's clock, which shows real time twenty times
// shorter: the Sync Reads take the time they really take, while the waits
// between ticks are jumps. A tick would have to stall for 380 ms of real time
// to miss its boundary by itself, so the rate below is the loop's own, read
// from the start times of its ticks, not a busy machine's.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulated_bus_rig.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;
using bring_up::ServoBody;

// The noisy rig: seeded corruption, and a clock twenty times slower.
struct NoisyBusRig : test_rig::EmulatedBusRig {
  NoisyBusRig() : EmulatedBusRig({.seed = 20261217, .slowdown = 20}) {}
};

// What the loop counted over a run, and the recovery words it showed.
struct LoopFigures {
  std::uint64_t missed = 0;
  double hz = 0.0;  // ticks per second between the starts of the first and the last
  std::map<std::string, std::uint64_t> sample_words;
  std::map<std::string, std::uint64_t> joint_words;
};

// The rule of a joint that did not answer: its last reading for up to three
// missed cycles while it is at most 80 ms old, then its last angle alone.
// An age of exactly 80 whole ms may lie on either side of the limit.
void expect_joint_follows_the_freshness_rule(const zorl_control::feetech::SnapshotJoint& joint,
                                             bool held_by_the_body) {
  const bool exact_limit = joint.sample_age_ms == 80;
  const bool old = joint.sample_age_ms > 80;
  if (joint.consecutive_missing > 3 || old) {
    EXPECT_EQ(joint.read_recovery, "holding") << int(joint.id);
  } else if (!exact_limit) {
    EXPECT_EQ(joint.read_recovery, joint.consecutive_missing > 0 ? "coasting" : "fresh")
        << int(joint.id);
  }
  if (!exact_limit) {
    EXPECT_EQ(held_by_the_body, joint.read_recovery == "holding") << int(joint.id);
  }
}

LoopFigures run_ticks(NoisyBusRig& rig, ControlLoop<ServoBody>& loop, std::uint64_t ticks) {
  SharedState& shared = *rig.shared;
  LoopFigures out;
  const std::uint64_t missed_before = shared.missed_cycles.load();
  const std::uint64_t cycles_before = shared.cycles.load();
  std::uint64_t first_start_ns = 0;
  for (std::uint64_t i = 0; i < ticks; ++i) {
    loop.tick();
    const auto snapshot = shared.snapshot.load();
    if (i == 0) first_start_ns = snapshot->state->t_ns;
    if (i + 1 == ticks) {
      const double span_s = static_cast<double>(snapshot->state->t_ns - first_start_ns) / 1e9;
      out.hz = static_cast<double>(ticks - 1) / span_s;
    }
    const std::uint64_t failed_in_a_row = shared.consecutive_errors.load();
    const std::string& word = *snapshot->loop.sample_word;
    ++out.sample_words[word];
    EXPECT_EQ(word, failed_in_a_row == 0 ? "fresh" : failed_in_a_row <= 3 ? "coasting" : "holding");
    EXPECT_EQ(snapshot->loop.sample.has_value(), failed_in_a_row <= 3);
    const auto held = rig.body->stale_joints();
    const auto& joints = snapshot->loop.native_bus->joints;
    for (std::size_t j = 0; j < joints.size(); ++j) {
      expect_joint_follows_the_freshness_rule(joints[j], held[j].has_value());
      ++out.joint_words[joints[j].read_recovery];
    }
  }
  EXPECT_EQ(shared.cycles.load() - cycles_before, ticks);
  out.missed = shared.missed_cycles.load() - missed_before;
  return out;
}

TEST(NoisyBusLoop, KeepsItsRateWhileStaleJointsCoastThenHold) {
  struct Case {
    double corruption;
    double hz_at_least;
  } cases[] = {{0.001, 49.0}, {0.01, 45.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corruption);
    NoisyBusRig rig;
    ASSERT_TRUE(rig.body);
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    rig.emulator.set_corruption_rate(c.corruption);

    const LoopFigures figures = run_ticks(rig, loop, 250);

    EXPECT_GE(figures.hz, c.hz_at_least) << figures.missed << " ticks missed their boundary";
    // The noise is felt: reads fail, and joints go stale.
    EXPECT_GT(figures.sample_words.count("coasting"), 0u);
    EXPECT_GT(figures.joint_words.count("coasting"), 0u);
    if (c.corruption >= 0.01) {
      EXPECT_GT(figures.joint_words.count("holding"), 0u);
    }
    const std::string rate = std::to_string(c.corruption);
    RecordProperty("missed_at_" + rate, static_cast<int>(figures.missed));
    RecordProperty("hz_at_" + rate, std::to_string(figures.hz));
  }
}

// Each tick's status read lands in the loop's account. The account keeps the
// fixed entries of the loop's IDs; this robot's servos sit at IDs 1..15, so a
// silent one counts as an outcome and gets no entry of its own.
TEST(NoisyBusLoop, AccountsForEveryStatusReadOfItsTicks) {
  NoisyBusRig rig;
  ASSERT_TRUE(rig.body);
  auto loop = rig.loop();
  const auto created = loop.device_communication();
  ASSERT_TRUE(loop.start());
  EXPECT_EQ(loop.device_communication(), created);

  for (int i = 0; i < 3; ++i) loop.tick();
  rig.emulator.set_silent(2, true);
  loop.tick();
  const auto& summary = loop.device_communication();
  EXPECT_EQ(summary.total_reads, 4u);
  EXPECT_EQ(summary.last_trace, *rig.body->last_sync_read_trace());
  EXPECT_EQ(summary.last_trace.missing_ids, std::vector<std::uint8_t>{2});
  EXPECT_EQ(summary.missing_reads + summary.incomplete_timeout_reads, 1u);
  EXPECT_EQ(summary.by_id, created.by_id);

  rig.emulator.set_silent(2, false);
  loop.tick();
  EXPECT_EQ(summary.total_reads, 5u);
  EXPECT_TRUE(summary.last_trace.missing_ids.empty());
}

// Corruption from the very first request: bring-up asks again for what came
// in damaged and still reaches the loop's first tick, and no write ever
// follows a reply that was not read whole.
TEST(NoisyBusLoop, ComesUpThroughCorruptedRepliesWithoutWritingOnThem) {
  test_rig::EmulatedBusRig rig({.seed = 20261218, .slowdown = 20}, false);
  testing::FeetechEmulator& emulator = rig.emulator;
  emulator.set_corruption_rate(0.01);
  int damaged_requests = 0;
  int writes_after_damage = 0;
  // Runs as each request arrives, while the last one's corruption is still on record.
  emulator.set_on_request([&](const testing::FeetechRequest& request) {
    if (emulator.last_corruptions().empty()) return;
    ++damaged_requests;
    if (request.instruction == 0x83) ++writes_after_damage;
  });

  rig.body =
      bring_up::wait_for_body(rig.params.bus, *rig.shared, emulator.clock(), rig.waiter, rig.seams);
  ASSERT_TRUE(rig.body);
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  loop.tick();

  EXPECT_EQ(rig.shared->cycles.load(), 1u);
  EXPECT_TRUE(rig.body->imu_converged());
  EXPECT_GT(damaged_requests, 0) << "the line was meant to be noisy";
  EXPECT_EQ(writes_after_damage, 0);
  // Torque off went out once per attempt; nothing else was written.
  for (const auto& write : emulator.sync_writes()) EXPECT_EQ(write.start, 40);
  RecordProperty("damaged_requests", damaged_requests);
}

}  // namespace
}  // namespace gaitd::control
