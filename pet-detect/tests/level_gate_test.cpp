/*
 * Drives one LevelGate per test with synthetic blocks of constant level and checks which sound
 * classes come back from each call. State carries over between feeds, so the order and block
 * counts of the calls are the scenario: quiet, loud, then enough quiet to end the sound. Splitting
 * the quiet into separate feeds pins down the block on which a result appears.
 */
#include "pet_detect/level_gate.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pet_detect {
namespace {

// `blocks` gate blocks of constant level `rms`.
std::vector<float> blocks_at(float rms, std::size_t blocks) {
  // A constant signal's RMS equals its level, so every block measures exactly `rms`.
  return std::vector<float>(blocks * kGateBlock, rms);
}

TEST(LevelGate, SilenceNeverForcesScoring) {
  LevelGate gate;
  EXPECT_TRUE(gate.feed(blocks_at(0.001f, 200), false).empty());
  EXPECT_FALSE(gate.forcing());
}

TEST(LevelGate, AClapIsNoiseAfterThreeQuietBlocksThenCoolsDown) {
  LevelGate gate;
  EXPECT_TRUE(gate.feed(blocks_at(0.0f, 10), false).empty());
  EXPECT_TRUE(gate.feed(blocks_at(0.5f, 2), false).empty());
  EXPECT_TRUE(gate.forcing());
  EXPECT_TRUE(gate.feed(blocks_at(0.0f, 2), false).empty());
  // Fed apart from the two blocks before it, so the result is tied to the third quiet block.
  EXPECT_EQ(gate.feed(blocks_at(0.0f, 1), false), std::vector<SoundClass>{SoundClass::Noise});
  // 31 blocks of cooldown: a clap inside them is not a sound.
  EXPECT_TRUE(gate.feed(blocks_at(0.5f, 1), false).empty());
  // Forty blocks outlast the cooldown and also show that the ignored clap is not reported late.
  EXPECT_TRUE(gate.feed(blocks_at(0.0f, 40), false).empty());
  EXPECT_TRUE(gate.feed(blocks_at(0.5f, 1), false).empty());
  EXPECT_EQ(gate.feed(blocks_at(0.0f, 3), false), std::vector<SoundClass>{SoundClass::Noise});
}

TEST(LevelGate, ASoundOverTwelveBlocksIsVoice) {
  LevelGate gate;
  // Thirteen is the smallest count above twelve.
  EXPECT_TRUE(gate.feed(blocks_at(0.2f, 13), false).empty());
  EXPECT_EQ(gate.feed(blocks_at(0.0f, 3), false), std::vector<SoundClass>{SoundClass::Voice});
}

TEST(LevelGate, ALongToneIsBackgroundAndRaisesTheFloor) {
  LevelGate gate;
  EXPECT_TRUE(gate.feed(blocks_at(0.2f, 300), false).empty());
  EXPECT_GE(gate.floor(), 0.1f);
  // Quiet that would normally end a sound yields nothing here, so the long tone is not reported as
  // Voice afterwards.
  EXPECT_TRUE(gate.feed(blocks_at(0.0f, 10), false).empty());
}

TEST(LevelGate, NoSoundDuringPettingNorForThirtyOneBlocksAfter) {
  LevelGate gate;
  EXPECT_TRUE(gate.feed(blocks_at(0.0f, 5), true).empty());
  EXPECT_TRUE(gate.feed(blocks_at(0.5f, 2), true).empty());
  EXPECT_TRUE(gate.feed(blocks_at(0.0f, 20), false).empty());
  // Only 20 blocks have passed since petting ended, so this clap falls within the 31.
  EXPECT_TRUE(gate.feed(blocks_at(0.5f, 2), false).empty()) << "still in the hold";
  EXPECT_TRUE(gate.feed(blocks_at(0.0f, 60), false).empty());
  EXPECT_TRUE(gate.feed(blocks_at(0.5f, 2), false).empty());
  EXPECT_EQ(gate.feed(blocks_at(0.0f, 3), false), std::vector<SoundClass>{SoundClass::Noise});
}

TEST(LevelGate, BlocksSpanCalls) {
  LevelGate gate;
  const auto clap = blocks_at(0.5f, 1);
  const std::vector<float> quiet(3 * kGateBlock, 0.0f);
  // The clap's single block arrives in two pieces; Noise appears only if the gate keeps the first
  // 100 samples until the rest comes.
  EXPECT_TRUE(gate.feed(std::span(clap).first(100), false).empty());
  EXPECT_TRUE(gate.feed(std::span(clap).subspan(100), false).empty());
  EXPECT_EQ(gate.feed(quiet, false), std::vector<SoundClass>{SoundClass::Noise});
}

}  // namespace
}  // namespace pet_detect
