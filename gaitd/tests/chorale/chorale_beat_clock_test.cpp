/*
 * Feeds BeatClock one-byte beat numbers with the times they were heard, and checks which samples
 * it holds. observe unwraps the byte against the beats so far and decides whether the sample is
 * held; offset then averages the held times after taking off each beat's share at the given
 * period.
 */
#include "gaitd/chorale/beat_clock.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace gaitd::chorale {
namespace {

std::vector<double> beats_of(const BeatClock& clock) {
  std::vector<double> beats;
  for (const auto& [beat, time] : clock.samples()) beats.push_back(beat);
  return beats;
}

TEST(BeatClock, TheBeatByteUnwrapsToTheNearestBeat) {
  BeatClock clock(0.5);
  // After 255, byte 0 could mean beat 0 or 256, and 256 is nearer.
  for (const std::uint8_t byte : {254, 255, 0, 1}) clock.observe(byte, 0.0);
  EXPECT_EQ(beats_of(clock), (std::vector<double>{254, 255, 256, 257}));
  // A late beacon goes back instead of wrapping forward.
  BeatClock late(0.5);
  late.observe(10, 5.0);
  late.observe(8, 4.0);
  EXPECT_EQ(late.last_beat(), 8.0);
}

TEST(BeatClock, AStrayBeaconIsIgnoredOnlyOnceFourAreHeld) {
  BeatClock clock(0.5);
  for (int beat = 0; beat < 3; ++beat)
    clock.observe(static_cast<std::uint8_t>(beat), 10.0 + 0.5 * beat);
  clock.observe(3, 10.0 + 1.5 + 0.25);
  EXPECT_EQ(clock.samples().size(), 4u) << "with 3 held every observation counts";

  BeatClock held(0.5);
  for (int beat = 0; beat < 4; ++beat)
    held.observe(static_cast<std::uint8_t>(beat), 10.0 + 0.5 * beat);
  const auto offset = held.offset();
  // Beat 4 is due at 12.0 s and heard at 12.25 s, too far off the line now that four samples are
  // held.
  held.observe(4, 10.0 + 2.0 + 0.25);
  EXPECT_EQ(held.samples().size(), 4u);
  EXPECT_EQ(held.offset(), offset);
  EXPECT_EQ(held.last_beat(), 3.0);
  held.observe(4, 10.0 + 2.0 + 0.15);
  EXPECT_EQ(held.last_beat(), 4.0) << "0.15 s off the line is within reach";
}

TEST(BeatClock, TheNewest24RemainAndTheOffsetIsTheirMeanResidual) {
  BeatClock clock(0.5);
  // Beat n heard at 3 + 0.5 n + a jitter that alternates ±0.01 s.
  for (int n = 0; n < 30; ++n) {
    clock.observe(static_cast<std::uint8_t>(n), 3.0 + 0.5 * n + (n % 2 ? 0.01 : -0.01));
  }
  ASSERT_EQ(clock.samples().size(), BeatClock::MAX_SAMPLES);
  // Thirty beats went in and 24 are held, so beats 0 to 5 have been pushed out.
  EXPECT_EQ(clock.samples().front().first, 6.0);
  EXPECT_EQ(clock.samples().back().first, 29.0);
  ASSERT_TRUE(clock.offset());
  // Beats 6..29: twelve odd and twelve even, so the jitter cancels.
  EXPECT_NEAR(*clock.offset(), 3.0, 1e-9);
}

}  // namespace
}  // namespace gaitd::chorale
