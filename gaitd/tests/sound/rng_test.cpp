/*
 * Checks the voice random generator against fixed numbers: the state a seed expands to, the
 * integers and fractions drawn from it, and the normal values built on those fractions. Each draw
 * advances the state, so the expected values hold only in the order they are read. Comparing
 * states between two generators shows how many draws a call took.
 */
#include "gaitd/sound/rng.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace gaitd::sound::rng {
namespace {

TEST(VoiceRng, SeedZeroGivesTheSplitMixStateAndTheFirstXoshiroOutputs) {
  Rng r = Rng::from_seed(0);
  EXPECT_EQ(r.state(), (std::array<std::uint64_t, 4>{0xe220a8397b1dcdaf, 0x6e789e6aa1b965f4,
                                                     0x06c45d188009454f, 0xf88bb8a8724c81ec}));
  EXPECT_EQ(r.next_u64(), 0x53175d61490b23dfULL);
  // The top 53 bits as a fraction: seed 0's next three draws.
  EXPECT_EQ(r.next_f64(), 0.38223929651167343);
  EXPECT_EQ(r.next_f64(), 0.3596172076473553);
  EXPECT_EQ(r.next_f64(), 0.011455508934653635);
}

TEST(VoiceRng, AUseSeedsFromTheTagsCrcTheVariantAndTheSeed) {
  struct Case {
    std::uint32_t seed;
    std::uint32_t variant;
    std::string_view tag;
    std::uint64_t x;  // what from_seed is given
  };
  const std::vector<Case> cases = {
      {0, 0, "chorale", 0xa4449cd1},  // the tag's CRC-32
      {0, 0, "wheee", 0x180c17d0},    {0, 0, "chorale-seat", 0x1d90a1d6}, {0, 0, "", 0},
      {77, 3, "chorale", 0x7a741fe5},  // products wrap at 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rng::for_use(c.seed, c.variant, c.tag).state(), Rng::from_seed(c.x).state())
        << c.seed << " " << c.variant << " " << c.tag;
  }
}

TEST(VoiceRng, VariantsOfOneUseGiveUnrelatedSequences) {
  Rng first = Rng::for_use(77, 0, "chorale");
  Rng second = Rng::for_use(77, 1, "chorale");
  // The 2000 values are 64 bits wide, so a chance match has odds of about one in 18 trillion. Both
  // seeds are fixed, so the result is the same on each run.
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(first.next_u64());
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(seen.contains(second.next_u64())) << i;
}

TEST(VoiceRng, GaussComputesAPairThenGivesItsCachedSecondValue) {
  Rng r = Rng::from_seed(12345);
  // A twin with the same seed, advanced by hand. Equal states after its two draws prove that the
  // first gauss() of a pair took exactly two.
  Rng draws = Rng::from_seed(12345);
  // Box–Muller over the seed's draws, by voice_golden.py.
  const std::vector<float> expected = {0.35440632700920105F, 1.2186071872711182F,
                                       0.1902495175600052F, 0.3764796853065491F};
  for (std::size_t pair = 0; pair < 2; ++pair) {
    EXPECT_EQ(r.gauss(), expected[2 * pair]);
    draws.next_f64();
    draws.next_f64();
    EXPECT_EQ(r.state(), draws.state()) << "a pair takes two draws";
    EXPECT_EQ(r.gauss(), expected[2 * pair + 1]);
    EXPECT_EQ(r.state(), draws.state()) << "the cached value takes none";
  }
}

}  // namespace
}  // namespace gaitd::sound::rng
