/*
 * Exercises the rules a control tick applies to failed reads, old velocity commands, joint targets
 * and battery voltage, without running a loop. Time reaches the rules as an argument, from a
 * manual clock or as a plain age, so nothing here sleeps. Where logging matters, a log capture
 * opened before the calls collects the warnings, and their fields are compared as strings.
 */
#include "gaitd/loop/tick_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "zorl/log.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;
using zorl_control::io::Joints;

TEST(ReadCoaster, ThinsBusReadWarningsToEveryTenthWithinAMinute) {
  ReadCoaster reads;
  reads.good({});
  zorl::ManualClock clock;
  zorl::log::Capture capture;
  std::vector<SampleWord> words;
  // 25 failures 20 ms apart span half a second, so the minute's silence never ends and the count
  // alone decides which are logged.
  for (std::uint64_t c = 1; c <= 25; ++c) {
    words.push_back(reads.failed("no reply", c, clock.now()));
    clock.advance(20ms);
  }
  std::vector<std::pair<std::string, std::string>> warned;
  for (const auto& line : capture.with_message("bus read failed")) {
    warned.emplace_back(*line.field("consecutive"), *line.field("also"));
  }
  // "also" counts the failures left unlogged since the previous line: 2 to 9 make 8, 11 to 19 make
  // 9.
  EXPECT_EQ(warned, (std::vector<std::pair<std::string, std::string>>{
                        {"1", "0"}, {"10", "8"}, {"20", "9"}}));
  EXPECT_EQ(words[0], SampleWord::coasting);
  EXPECT_EQ(words[2], SampleWord::coasting);
  // Three failures in a row still coast on the last good sample; the fourth holds.
  EXPECT_EQ(words[3], SampleWord::holding);
  EXPECT_EQ(reads.failures_since_stats, 25u);
}

TEST(ReadCoaster, WarnsAgainAfterAMinuteOfSilence) {
  ReadCoaster reads;
  zorl::ManualClock clock;
  zorl::log::Capture capture;
  reads.failed("e", 1, clock.now());
  clock.advance(60s);
  // The second failure is no multiple of ten, so it is logged because exactly 60 s have passed.
  reads.failed("e", 2, clock.now());
  EXPECT_EQ(capture.with_message("bus read failed").size(), 2u);
  EXPECT_EQ(reads.failed("e", 3, clock.now()), SampleWord::holding);  // never had a sample
}

TEST(Deadman, WarnsOnlyOnceAVelocityWasFresh) {
  Deadman deadman(500ms);
  zorl::log::Capture capture;
  EXPECT_TRUE(deadman.stale(10s));
  // No intent yet: stale however young the initial value is, and silent.
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(deadman.stale(0ms, false));
  EXPECT_TRUE(capture.records().empty());
  // An age equal to the limit is still fresh, and this call arms the warning.
  EXPECT_FALSE(deadman.stale(500ms));
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(deadman.stale(501ms));
  std::vector<std::string> tripped;
  for (const auto& l :
       capture.with_message("intents went stale — the velocity command is zeroed")) {
    tripped.push_back(*l.field("tripped"));
  }
  // The count starts at the first stale call after the fresh one; the 61 before it are not
  // included.
  EXPECT_EQ(tripped, (std::vector<std::string>{"1", "50"}));
}

TEST(TargetGuard, ClampsRefusesAndKeepsStaleJoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double pi = std::numbers::pi;
  Joints hold{};
  hold.fill(0.25);
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, double>> set;
    TargetTrip trip;
    std::vector<std::pair<std::size_t, double>> expect;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"in range", {{3, 1.0}}, TargetTrip::none, {{3, 1.0}}, ""},
      {"two out of range",
       {{4, 3.5}, {9, -4.0}},
       TargetTrip::joint_range,
       {{4, pi}, {9, -pi}},
       "joint targets clamped to the actuator's travel"},
      {"nan and out of range",
       {{2, nan}, {4, 3.5}},
       TargetTrip::not_finite,
       {{2, 0.25}, {4, 0.25}},
       "targets refused: not finite — holding the pose the robot is already in"},
  };
  for (const auto& c : cases) {
    // A new guard for each case keeps one case's warning from affecting the next.
    TargetGuard guard;
    Joints targets{};
    for (auto [i, v] : c.set) targets[i] = v;
    zorl::log::Capture capture;
    EXPECT_EQ(guard.apply(targets, hold, {}), c.trip) << c.name;
    for (auto [i, v] : c.expect) EXPECT_EQ(targets[i], v) << c.name << " joint " << i;
    const auto lines = capture.records();
    // Fatal on a mismatch, since lines[0] is read below.
    ASSERT_EQ(lines.size(), c.warning.empty() ? 0u : 1u) << c.name;
    if (c.trip == TargetTrip::joint_range) {
      EXPECT_EQ(*lines[0].field("joints"), "2");
      EXPECT_EQ(*lines[0].field("first_joint"), "4");
    }
    if (!c.warning.empty()) {
      EXPECT_EQ(lines[0].message, c.warning);
    }
  }
  TargetGuard guard;
  Joints targets{};
  zorl_control::io::StaleJoints stale{};
  // Joint 7 takes 0.5 from the stale set, neither its target 0 nor the hold pose's 0.25, and this
  // counts as no trip.
  stale[7] = 0.5;
  EXPECT_EQ(guard.apply(targets, hold, stale), TargetTrip::none);
  EXPECT_EQ(targets[7], 0.5);
}

TEST(Battery, SmoothsOnlyOnceAboveZero) {
  EXPECT_DOUBLE_EQ(smooth_battery(0.0, 7.4), 7.4);
  EXPECT_DOUBLE_EQ(smooth_battery(-1.0, 7.4), 7.4);
  // A tenth of the new reading: 0.7 + 7.2 = 7.9. Without a positive previous value the reading is
  // taken whole.
  EXPECT_DOUBLE_EQ(smooth_battery(8.0, 7.0), 0.1 * 7.0 + 0.9 * 8.0);
}

}  // namespace
}  // namespace gaitd::control
