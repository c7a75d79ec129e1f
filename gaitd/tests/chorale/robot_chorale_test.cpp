/*
 * Steps RobotChorale objects by hand on a made-up clock, so that minutes of singing need no
 * waiting. Choir holds several robots and passes the beacons of one to the rest within the same
 * tick, while Follower plays the conductor itself and feeds one robot chosen beats. In both, time
 * has to move forward before a robot is stepped, and what it hears arrives through follow and
 * takes effect in the steps that conduct returns. Log lines are captured where a decision does not
 * show in the step.
 */
#include "gaitd/chorale/robot_chorale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "zorl/log.hpp"

namespace gaitd::chorale {
namespace {

using namespace std::chrono_literals;

constexpr auto TICK = 20ms;
const zorl::Instant START(std::chrono::seconds(1000));

// The seed whose voice id is `id`: 0x0E8B2F51 is the inverse of 0x9E3779B1
// modulo 2^32.
std::uint32_t seed_for(std::uint16_t id) {
  // The voice id is the upper half of the seed times 0x9E3779B1. Multiplying by the inverse here
  // cancels that factor modulo 2^32: for id 0x1234 the product comes back as 0x12340000, whose
  // upper 16 bits are the id.
  return (static_cast<std::uint32_t>(id) << 16) * 0x0E8B2F51u;
}

// Robots that hear each other: every advertisement with a beacon reaches all
// the others at once, as the program linking them would deliver it.
struct Choir {
  struct Singer {
    // Held by pointer because add() hands out references to the chorale, and these must survive
    // the vector growing when the next robot is added.
    std::unique_ptr<RobotChorale> chorale;
    ChoraleStep last;
    std::vector<rpc::ChoraleAdvertise> sent;
  };

  zorl::Instant now = START;
  std::vector<Singer> singers;

  RobotChorale& add(std::uint16_t id, double hz) {
    auto chorale = std::make_unique<RobotChorale>(seed_for(id), std::nullopt, hz, now);
    chorale->set_listening(true, std::nullopt, now);
    singers.push_back({std::move(chorale), {}, {}});
    return *singers.back().chorale;
  }
  RobotChorale& operator[](std::size_t i) { return *singers[i].chorale; }
  const ChoraleStep& step(std::size_t i) const { return singers[i].last; }

  // Robots are stepped in index order and a beacon is delivered at once. A robot later in the list
  // has heard it before its own step in this tick, an earlier one acts on it in the next tick.
  void tick() {
    now += TICK;
    for (std::size_t i = 0; i < singers.size(); ++i) {
      singers[i].last = singers[i].chorale->conduct(now);
      const auto& advert = singers[i].last.advertisement;
      if (!advert) continue;
      singers[i].sent.push_back(*advert);
      // An advertisement without a beacon is still kept in sent, but there is nothing in it for
      // the others to hear.
      if (!advert->beacon) continue;
      for (std::size_t j = 0; j < singers.size(); ++j) {
        if (j != i) {
          singers[j].chorale->follow({*advert->beacon, "robot-" + std::to_string(i), 0}, now);
        }
      }
    }
  }
  void run_for(zorl::Duration span) {
    // The clock moves inside tick(), so a span is rounded up to whole ticks of 20 ms: 1400 ms is
    // 70 ticks.
    for (const auto end = now + span; now < end;) tick();
  }
  // Ticks until `done`, for at most a minute of choir time.
  bool run_until(const std::function<bool()>& done) {
    for (const auto end = now + 60s; now < end; tick()) {
      if (done()) return true;
    }
    return false;
  }
};

TEST(ChoraleRegister, BytesSpan100To625Hz) {
  // The scale is linear and rounded: 110 Hz gives 10 / 525 * 255 = 4.86, so 5. Pitches outside the
  // range are held at its ends, and NaN gives 0.
  const std::vector<std::pair<double, int>> cases = {{100, 0}, {110, 5},    {625, 255},
                                                     {50, 0},  {1000, 255}, {std::nan(""), 0}};
  for (const auto& [hz, byte] : cases) EXPECT_EQ(register_byte(hz), byte) << hz << " Hz";
  EXPECT_EQ(voice_id(seed_for(0x1234)), 0x1234);
}

TEST(ChoraleSeats, PartsGoByVoiceHeight) {
  // A seat is a register and an id. Two singers take the outer parts, 0 for bass and 3 for
  // soprano.
  const std::vector<rpc::RosterSeat> pair = {{200, 1}, {20, 2}};
  EXPECT_EQ(seat_of(1, 200, pair), 3) << "the higher voice sings soprano";
  EXPECT_EQ(seat_of(2, 20, pair), 0);
  EXPECT_EQ(seat_of(2, 21, pair), NO_PART) << "register and id both name the seat";
  // Id 7 is listed first and gets the bass, though 3 is the smaller id: list order breaks the tie,
  // not the id.
  const std::vector<rpc::RosterSeat> equal = {{50, 7}, {50, 3}};
  EXPECT_EQ(seat_of(7, 50, equal), 0) << "an equal register goes to the earlier seat";
}

TEST(ChoraleAmongRobots, TheLowerIdConductsAndTheOtherJoinsInTime) {
  zorl::log::Capture log;
  Choir choir;
  auto& low = choir.add(0x1000, 150.0);
  auto& high = choir.add(0x2000, 400.0);
  choir.run_for(1400ms);
  EXPECT_FALSE(low.conducting()) << "listening lasts 1.5 s first";
  choir.run_for(200ms);
  ASSERT_TRUE(low.conducting());
  EXPECT_TRUE(high.following()) << "the first beacon with a piece is joined";
  // This reference points into sent, which may move its elements when it grows, so it must be used
  // before the choir runs on.
  const auto& beacon = choir.singers[0].sent.back().beacon;
  ASSERT_TRUE(beacon);
  EXPECT_EQ(beacon->roster, (std::vector<rpc::RosterSeat>{{register_byte(150.0), 0x1000},
                                                          {register_byte(400.0), 0x2000}}));
  EXPECT_EQ(log.with_message("chorale: joining").size(), 1u);

  ASSERT_TRUE(choir.run_until([&] { return choir.step(1).part != NO_PART; }));
  EXPECT_EQ(choir.step(0).part, 0) << "the lower register sings bass";
  EXPECT_EQ(choir.step(1).part, 3);
  EXPECT_FALSE(choir.step(1).joining);
  EXPECT_EQ(choir.step(0).voices, 2u);
  EXPECT_EQ(high.current_piece(), low.current_piece());
  // The follower's fitted clock keeps it within a tick of the conductor.
  const double period = seconds_per_beat(low.score().bpm);
  // The tolerance is an eighth of a second turned into beats, plus 0.05. At 120 bpm a beat lasts
  // 0.5 s, which allows 0.25 + 0.05 = 0.3 beats.
  EXPECT_NEAR(choir.step(1).beats, choir.step(0).beats, 0.125 / period + 0.05);
}

TEST(ChoraleAmongRobots, TheConductorAdvertisesOncePerBeatAndAWaiterEvery1500Ms) {
  Choir choir;
  choir.add(0x1000, 150.0);
  choir.add(0x2000, 400.0);
  ASSERT_TRUE(choir.run_until([&] { return choir[0].conducting(); }));
  const std::size_t conductor_before = choir.singers[0].sent.size();
  const std::size_t follower_before = choir.singers[1].sent.size();
  const double period = seconds_per_beat(choir[0].score().bpm);
  choir.run_for(
      std::chrono::duration_cast<zorl::Duration>(std::chrono::duration<double>(6 * period)));
  // Six beats have passed. One more or one fewer is allowed because the span need not start or end
  // on a beat.
  const auto conductor_sent = choir.singers[0].sent.size() - conductor_before;
  EXPECT_GE(conductor_sent, 5u);
  EXPECT_LE(conductor_sent, 7u);
  const auto follower_sent = choir.singers[1].sent.size() - follower_before;
  // With beats of 0.5 s the span is 3 s and holds two waits of 1.5 s, so 1 to 3 advertisements
  // would pass.
  const double waits = 6 * period / 1.5;
  EXPECT_GE(static_cast<double>(follower_sent), std::floor(waits) - 1);
  EXPECT_LE(static_cast<double>(follower_sent), std::ceil(waits) + 1);
}

TEST(ChoraleAmongRobots, ALoneRobotWaitsForeverWithABeatEvery1500Ms) {
  Choir choir;
  auto& lone = choir.add(0x1000, 200.0);
  choir.run_for(10s);
  EXPECT_FALSE(lone.conducting() || lone.following());
  const auto& sent = choir.singers[0].sent;
  ASSERT_EQ(sent.size(), 7u) << "beats 0 to 6 of 1.5 s each in 10 s";
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_TRUE(sent[i].beacon);
    EXPECT_TRUE(sent[i].listening);
    // Piece 0 with an empty roster is how a robot that waits shows that it sings nothing yet. Its
    // beat still counts up from 0.
    EXPECT_EQ(sent[i].beacon->piece, 0);
    EXPECT_EQ(sent[i].beacon->beat, i);
    EXPECT_TRUE(sent[i].beacon->roster.empty());
  }
  EXPECT_EQ(choir.step(0).part, NO_PART);
}

TEST(ChoraleAmongRobots, EqualIdsNeverConductAndAnEchoIsNotAnotherRobot) {
  Choir twins;
  twins.add(0x1000, 150.0);
  twins.add(0x1000, 400.0);
  // Four times the 1.5 s of listening, so a robot free to conduct would have begun by now.
  twins.run_for(6s);
  EXPECT_FALSE(twins[0].conducting() || twins[1].conducting());
  EXPECT_EQ(twins.step(0).voices, 1u) << "the twin is heard";

  Choir echo;
  auto& alone = echo.add(0x1000, 150.0);
  // 200 ticks are 4 s, again well past the listening time. The robot gets back its own beacons
  // under another sender name and must know them by their content.
  for (int i = 0; i < 200; ++i) {
    echo.tick();
    if (const auto& advert = echo.step(0).advertisement; advert && advert->beacon) {
      alone.follow({*advert->beacon, "echo", 0}, echo.now);
    }
  }
  EXPECT_FALSE(alone.conducting());
  EXPECT_EQ(echo.step(0).voices, 0u);
}

TEST(ChoraleAmongRobots, AFifthRobotGetsNoSeatAndKeepsJoining) {
  Choir choir;
  // Ids and pitches rise together, from 180 to 500 Hz, so the parts can be expected in index
  // order. The fifth robot has both the highest id and the highest voice.
  for (std::uint16_t i = 1; i <= 5; ++i)
    choir.add(static_cast<std::uint16_t>(i * 0x1000), 100.0 + 80.0 * i);
  ASSERT_TRUE(choir.run_until([&] {
    // Robot 4 is left out of the condition, since it gets no part and waiting for it would run
    // into the time limit.
    for (std::size_t i = 1; i < 4; ++i) {
      if (choir.step(i).part == NO_PART) return false;
    }
    return true;
  }));
  ASSERT_TRUE(choir[0].conducting());
  EXPECT_TRUE(choir[4].following());
  EXPECT_EQ(choir.step(4).part, NO_PART);
  EXPECT_TRUE(choir.step(4).joining);
  EXPECT_EQ(choir.step(0).voices, 4u);
  std::vector<std::uint8_t> parts;
  for (std::size_t i = 0; i < 4; ++i) parts.push_back(choir.step(i).part);
  EXPECT_EQ(parts, (std::vector<std::uint8_t>{0, 1, 2, 3}));
}

// One follower fed by hand with a conductor's beacons.
struct Follower {
  // Must stay declared before chorale, whose initializer reads it.
  zorl::Instant now = START;
  RobotChorale chorale{seed_for(0x2000), std::nullopt, 300.0, now};

  Follower() { chorale.set_listening(true, std::nullopt, now); }
  // Moves time on before each beacon, then steps the robot once so that what it heard is acted on
  // before the test looks.
  void hear(std::uint8_t piece, std::uint8_t beat) {
    now += 500ms;
    chorale.follow(
        {rpc::ChoraleBeacon{piece, beat, 10, 0x1000, {{10, 0x1000}, {80, 0x2000}}}, "conductor", 0},
        now);
    chorale.conduct(now);
  }
};

TEST(ChoraleAmongRobots, AFollowerTellsANewPerformanceFromAWrappingBeat) {
  zorl::log::Capture log;
  Follower follower;
  // From 252 to 1 is 5 steps forward modulo 256, which passes as a wrap with some beats missed.
  // From 46 back to 40 would be 250 steps forward, and that is taken as a restart.
  for (const std::uint8_t beat : {250, 251, 252, 1, 2}) follower.hear(1, beat);
  ASSERT_TRUE(follower.chorale.following());
  EXPECT_TRUE(log.with_message("chorale: the conductor started a new performance").empty());
  follower.hear(1, 46);
  // Cleared so that the jump from 2 to 46 cannot add to the counts below.
  log.clear();
  follower.hear(1, 40);
  EXPECT_EQ(log.with_message("chorale: the conductor started a new performance").size(), 1u);
  follower.hear(2, 41);
  EXPECT_EQ(log.with_message("chorale: the conductor started a new performance").size(), 2u)
      << "another piece is another performance";
  EXPECT_EQ(follower.chorale.current_piece(), 2);
}

TEST(ChoraleAmongRobots, AnUnknownPieceMakesTheFollowerLeave) {
  zorl::log::Capture log;
  Follower follower;
  follower.hear(1, 0);
  follower.hear(1, 1);
  ASSERT_TRUE(follower.chorale.following());
  // Leaving the performance does not end the listening, so the robot can join again later.
  follower.hear(99, 2);
  EXPECT_EQ(log.with_message("chorale: unknown piece; leaving").size(), 1u);
  EXPECT_FALSE(follower.chorale.following());
  EXPECT_TRUE(follower.chorale.listening());
}

TEST(ChoraleAmongRobots, StoppingSendsOneAdvertisementWithoutBeacon) {
  Follower follower;
  follower.chorale.set_listening(false, std::nullopt, follower.now);
  const auto first = follower.chorale.conduct(follower.now);
  ASSERT_TRUE(first.advertisement);
  EXPECT_FALSE(first.advertisement->beacon);
  EXPECT_FALSE(first.advertisement->listening);
  // The farewell has gone out, so even 5 s later, more than three waiting periods, nothing more is
  // sent.
  EXPECT_FALSE(follower.chorale.conduct(follower.now + 5s).advertisement);
  EXPECT_FALSE(follower.chorale.listening());
}

TEST(ChoraleAmongRobots, APreferredPieceThisBuildLacksIsDropped) {
  zorl::log::Capture log;
  // The message is expected from the constructor alone, as the chorale is not stepped here.
  RobotChorale chorale(1, 77, 200.0, START);
  EXPECT_EQ(log.with_message("ZORL_CHORALE_PIECE names a piece this build lacks; ignoring").size(),
            1u);
}

}  // namespace
}  // namespace gaitd::chorale
