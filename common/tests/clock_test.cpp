/*
 * Checks that a manual clock changes only through advance and set, which may also move it back,
 * that now_ms reads the same instant in milliseconds, and that successive monotonic readings never
 * decrease.
 */
#include "zorl/clock.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenStepped) {
  zorl::ManualClock clock(zorl::Instant(5s));
  const zorl::Clock& as_clock = clock;
  EXPECT_EQ(as_clock.now(), zorl::Instant(5s));
  EXPECT_EQ(as_clock.now_ms(), 5000u);
  clock.advance(299ms);
  EXPECT_EQ(as_clock.now_ms(), 5299u);
  clock.advance(1ms);
  EXPECT_EQ(as_clock.now() - zorl::Instant(5s), 300ms);
  clock.set(zorl::Instant(1s));
  EXPECT_EQ(as_clock.now_ms(), 1000u);
}

TEST(MonotonicClock, NeverGoesBack) {
  const auto& clock = zorl::MonotonicClock::instance();
  auto a = clock.now();
  auto b = clock.now();
  EXPECT_LE(a, b);
}
