// Hand readings from depth frames, the hold, and the status summaries.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <vector>

#include "kinematics/hand.hpp"

namespace kinematics {
namespace {

using namespace std::chrono_literals;

// Feeds the hand tracker synthetic depth frames and explicit instants, so no test waits on real
// time. A Frame pairs distances in millimetres with one status byte per zone; frame() pads it to
// 64 zones and track() hands both lists to a HandTracker. The tracker remembers its last reading
// between calls, so the table cases that track frames build a new one each, and a held reading
// cannot pass from one case into the next. The hold tests keep one tracker on purpose and move a
// manual clock between its frames.
struct Frame {
  std::vector<std::int16_t> mm;
  std::vector<std::uint8_t> status;
};

// `mm` in the first zones with status 5, the rest of 64 zones without a reading.
Frame frame(std::vector<std::int16_t> mm, std::uint8_t status = 5) {
  // The padding value 0 counts as no reading, so just the listed distances can be accepted
  // although all 64 zones share one status.
  Frame f{std::move(mm), {}};
  f.mm.resize(64, 0);
  f.status.assign(64, status);
  return f;
}

std::optional<HandReading> track(HandTracker& t, const Frame& f, zorl::Instant now) {
  return hand::track(t, f.mm, f.status, now);
}

// Common origin of time. The hold test sets its own clock to kStart.now() plus an offset, which
// relies on new manual clocks starting at the same instant.
const zorl::ManualClock kStart;

// The other tests lean on these defaults: the limits of 100 and 700 mm, the two zones a reading
// needs and the 250 ms hold.
TEST(HandSettings, Defaults) {
  const HandSettings s = HandSettings::defaults();
  EXPECT_EQ(s.statuses, (std::vector<std::uint8_t>{4, 5, 6, 9, 10, 12, 13}));
  EXPECT_EQ(s.hold, 250ms);
  EXPECT_EQ(s.near_m, 0.1);
  EXPECT_EQ(s.far_m, 0.7);
  EXPECT_EQ(s.min_zones, 2u);
}

TEST(HandTrack, AllZonesAtOneDistance) {
  HandTracker t;
  const auto r = track(t, frame(std::vector<std::int16_t>(64, 400)), kStart.now());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->distance_m, 0.4);
  // 0.4 m is midway between 0.1 and 0.7 m. The quotient is rounded, hence the tolerance.
  EXPECT_NEAR(r->closeness, 0.5, 1e-15);
  EXPECT_EQ(r->zones, 64u);
  EXPECT_FALSE(r->held);
}

TEST(HandTrack, DistanceIsTheLowerFifthOfTheAcceptedZones) {
  struct Case {
    std::vector<std::int16_t> mm;
    std::optional<double> distance;
  };
  // The index into the sorted accepted distances is k / 5, rounded down. Six zones sort to 120,
  // 200, 300, 350, 500, 600, and 6 / 5 = 1 picks 200 mm. In the last case 99 and 701 are out of
  // range and 0 is no reading, which leaves 640 and 650: k = 2, index 0, 0.64 m.
  const Case cases[] = {
      {{600, 120, 350, 200, 500, 300}, 0.2},  // k = 6: index 1
      {{120, 350, 200, 500, 300}, 0.2},       // k = 5: index 1
      {{120, 350, 200, 300}, 0.12},           // k = 4: the nearest
      {{300, 300}, 0.3},
      {{300}, std::nullopt},  // fewer than min_zones
      {{100, 700}, 0.1},      // both ends count
      {{99, 701}, std::nullopt},
      {{0, -5, 300}, std::nullopt},  // no reading is not a zone
      {{99, 701, 0, 650, 640}, 0.64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.mm));
    HandTracker t;
    const auto r = track(t, frame(c.mm), kStart.now());
    // Must stop the test on a mismatch, since c.distance is dereferenced below whenever r holds a
    // value.
    ASSERT_EQ(r.has_value(), c.distance.has_value());
    if (r) {
      EXPECT_EQ(r->distance_m, *c.distance);
    }
  }
}

TEST(HandTrack, OnlyAcceptedStatusesCount) {
  struct Case {
    std::vector<std::uint8_t> accepted;
    std::uint8_t status;
    bool counts;
  };
  // An empty list accepts nothing, a repeated entry does no harm, and 255 is an ordinary status
  // once it is listed.
  const Case cases[] = {
      {{4, 5, 6, 9, 10, 12, 13}, 5, true},
      {{4, 5, 6, 9, 10, 12, 13}, 13, true},
      {{4, 5, 6, 9, 10, 12, 13}, 7, false},
      {{4, 5, 6, 9, 10, 12, 13}, 255, false},
      {{}, 5, false},
      {{255, 255}, 255, true},
  };
  for (const Case& c : cases) {
    // Without the cast the status would print as a character.
    SCOPED_TRACE(testing::Message() << int(c.status));
    HandSettings s;
    s.statuses = c.accepted;
    EXPECT_EQ(hand::status_accepted(s, c.status), c.counts);
    HandTracker t(s);
    // Three equal distances satisfy the default min_zones of 2, so the status alone decides the
    // outcome.
    EXPECT_EQ(track(t, frame({300, 300, 300}, c.status), kStart.now()).has_value(), c.counts);
  }
}

TEST(HandTrack, MinZonesZeroOrOneTakesASingleZone) {
  for (const std::uint64_t min : {0u, 1u}) {
    HandSettings s;
    s.min_zones = min;
    HandTracker t(s);
    const auto r = track(t, frame({250}), kStart.now());
    ASSERT_TRUE(r.has_value()) << min;
    EXPECT_EQ(r->zones, 1u);
  }
}

TEST(HandTrack, ClosenessAcrossTheRange) {
  struct Case {
    double near_m, far_m;
    std::int16_t mm;
    double closeness;
  };
  // The near limit gives 1 and the far limit 0. With both limits equal the quotient would be 0 /
  // 0, and the expected result is 0 instead of NaN.
  const Case cases[] = {
      {0.1, 0.7, 100, 1.0}, {0.1, 0.7, 700, 0.0}, {0.3, 0.3, 300, 0.0},  // no range left
  };
  for (const Case& c : cases) {
    HandSettings s;
    s.near_m = c.near_m;
    s.far_m = c.far_m;
    HandTracker t(s);
    const auto r = track(t, frame({c.mm, c.mm}), kStart.now());
    ASSERT_TRUE(r.has_value()) << c.mm;
    EXPECT_NEAR(r->closeness, c.closeness, 1e-12) << c.mm;
  }
}

TEST(HandTrack, ExaminesOnlyZonesPresentInBothSlices) {
  HandTracker t;
  std::vector<std::int16_t> mm(64, 0);
  mm[3] = mm[4] = 300;    // inside the status slice
  mm[12] = mm[13] = 200;  // beyond it
  // Ten statuses limit the search to zones 0 to 9. Had zones 12 and 13 counted, there would be
  // four zones and the distance would be 0.2.
  const std::vector<std::uint8_t> status(10, 5);
  const auto r = hand::track(t, mm, status, kStart.now());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->zones, 2u);
  EXPECT_EQ(r->distance_m, 0.3);

  // Zones past the 64th never count, however long the slices.
  const std::vector<std::int16_t> long_mm(100, 300);
  std::vector<std::uint8_t> long_status(100, 5);
  EXPECT_EQ(hand::track(t, long_mm, long_status, kStart.now())->zones, 64u);
}

TEST(HandTrack, HoldsTheLastReadingForLessThanTheHoldTime) {
  zorl::ManualClock clock;
  HandTracker t;
  const auto fresh = track(t, frame({300, 310, 320}), clock.now());
  ASSERT_TRUE(fresh.has_value());
  const Frame empty = frame({});

  struct Step {
    zorl::Duration after;  // since the fresh reading
    bool held;
  };
  // The steps share one tracker and must stay in ascending order, because the 250 ms step drops
  // the reading. One nanosecond less still holds it: the limit itself is excluded.
  const Step steps[] = {{0ms, true}, {100ms, true}, {249'999'999ns, true}, {250ms, false}};
  for (const Step& s : steps) {
    clock.set(kStart.now() + s.after);
    SCOPED_TRACE(s.after.count());
    const auto r = track(t, empty, clock.now());
    ASSERT_EQ(r.has_value(), s.held);
    if (r) {
      EXPECT_TRUE(r->held);
      EXPECT_EQ(r->distance_m, fresh->distance_m);
      EXPECT_EQ(r->zones, 3u);
    }
  }
  // The frame that ended the hold also cleared the memory.
  clock.set(kStart.now());
  EXPECT_FALSE(track(t, empty, clock.now()).has_value());
}

TEST(HandTrack, AFreshReadingRestartsTheHoldAndEarlierTimesCountAsNone) {
  zorl::ManualClock clock;
  HandTracker t;
  ASSERT_TRUE(track(t, frame({300, 300}), clock.now()));
  clock.advance(200ms);
  ASSERT_TRUE(track(t, frame({400, 400}), clock.now()));
  // Now 400 ms after the first reading but 200 ms after the second, so a held 0.4 shows that the
  // second one restarted the hold.
  clock.advance(200ms);
  const auto held = track(t, frame({}), clock.now());
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->distance_m, 0.4);

  // Held frames do not renew the time stamp: 200 + 60 ms ends it.
  clock.advance(60ms);
  EXPECT_FALSE(track(t, frame({}), clock.now()).has_value());

  // The frame before ended the hold, so a new reading is needed to test a clock that runs
  // backwards. An instant 10 s earlier counts as no time elapsed.
  ASSERT_TRUE(track(t, frame({300, 300}), clock.now()));
  EXPECT_TRUE(track(t, frame({}), clock.now() - 10s).has_value());
}

TEST(HandParseStatuses, CountsMostFrequentFirst) {
  struct Case {
    std::vector<std::uint8_t> statuses;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> counts;
  };
  std::vector<std::uint8_t> mostly_five(64, 5);
  std::fill(mostly_five.begin() + 60, mostly_five.end(), 255);
  std::vector<std::uint8_t> long_frame(64, 9);
  long_frame.resize(80, 4);  // past the 64th zone: not counted
  // Equal counts are ordered by ascending status: 4 and 9 both occur twice, and 4 comes first.
  const Case cases[] = {
      {mostly_five, {{5, 60}, {255, 4}}},
      {{9, 4, 9, 4, 7}, {{4, 2}, {9, 2}, {7, 1}}},
      {long_frame, {{9, 64}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hand::parse_statuses(c.statuses), c.counts) << testing::PrintToString(c.statuses);
  }
}

}  // namespace
}  // namespace kinematics
