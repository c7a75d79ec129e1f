/*
 * Checks how a requested rate in hertz becomes a minimum period, and how that period thins a run
 * of states. The rate goes through subscribe_period into StateThinning, whose admit is then asked
 * about each publication instant. Time comes from a ManualClock advanced by hand, so the expected
 * counts are exact and don't depend on the machine's speed.
 */
#include "gaitd/api/server_streams.hpp"

#include <zorl/clock.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace gaitd {
namespace {

using namespace std::chrono_literals;

TEST(SubscribePeriod, NoneOrZeroMeansEveryState) {
  EXPECT_EQ(subscribe_period(std::nullopt), std::nullopt);
  EXPECT_EQ(subscribe_period(0u), std::nullopt);
  EXPECT_EQ(subscribe_period(10u), zorl::Duration(100ms));
  // A third of a second is cut to whole nanoseconds.
  EXPECT_EQ(subscribe_period(3u), zorl::Duration(333'333'333ns));
  EXPECT_EQ(subscribe_period(1'000'000'000u), zorl::Duration(1ns));
}

// States published at 50 Hz for one second, thinned to `hz`.
int forwarded_in_one_second(std::optional<std::uint32_t> hz) {
  zorl::ManualClock clock;
  StateThinning thinning(subscribe_period(hz));
  int forwarded = 0;
  for (int tick = 0; tick < 50; ++tick) {
    if (thinning.admit(clock.now())) ++forwarded;
    clock.advance(20ms);
  }
  return forwarded;
}

TEST(StateThinning, ForwardsAtMostTheAskedRate) {
  // A 100 ms period over 20 ms ticks admits ticks 0, 5, ... 45, which makes 10.
  EXPECT_EQ(forwarded_in_one_second(10u), 10);
  EXPECT_EQ(forwarded_in_one_second(25u), 25);
  EXPECT_EQ(forwarded_in_one_second(50u), 50);
  EXPECT_EQ(forwarded_in_one_second(1000u), 50);
  EXPECT_EQ(forwarded_in_one_second(1u), 1);
  EXPECT_EQ(forwarded_in_one_second(std::nullopt), 50);
}

TEST(StateThinning, FirstStateGoesAtOnceAndTheClockRunsFromTheLastForwarded) {
  zorl::ManualClock clock;
  StateThinning thinning(100ms);
  EXPECT_TRUE(thinning.admit(clock.now()));
  clock.advance(99ms);
  EXPECT_FALSE(thinning.admit(clock.now()));
  clock.advance(1ms);
  EXPECT_TRUE(thinning.admit(clock.now()));
  // A dropped state does not move the reference.
  clock.advance(60ms);
  EXPECT_FALSE(thinning.admit(clock.now()));
  clock.advance(40ms);
  EXPECT_TRUE(thinning.admit(clock.now()));
}

TEST(StateThinning, WakesExactlyForTheStatesItForwards) {
  const std::optional<std::uint32_t> rates[] = {1u, 10u, 50u, 1000u, std::nullopt};
  for (const auto hz : rates) {
    zorl::ManualClock clock;
    StateThinning thinning(subscribe_period(hz));
    for (int tick = 0; tick < 150; ++tick) {
      const zorl::Instant at = clock.now();
      // This must be asked before admit, because an admitted state moves the reference that both
      // answers depend on.
      const bool woken = thinning.worth_waking(at);
      EXPECT_EQ(woken, thinning.admit(at)) << "hz " << hz.value_or(0) << ", tick " << tick;
      clock.advance(20ms);
    }
  }
}

}  // namespace
}  // namespace gaitd
