/*
 * Tests the synthesizer that turns a timbre, a variant and a set of targets into samples. Setters
 * store clamped targets, and render() moves the sounding values towards them sample by sample
 * while it fills the caller's buffer. The voice keeps its phase, noise and smoothing from call to
 * call, so the order and total length of the renders matter but not how they are split. Some tests
 * compare exact samples. Others set two voices side by side that differ in one setting, so that
 * the difference shows that setting's effect alone.
 */
#include "gaitd/sound/voice_synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "testing/allocation_count.hpp"

namespace gaitd::sound {
namespace {

// 10 ms at 48 kHz, the same 480 samples that make a 960-byte block of 16-bit sound.
constexpr std::size_t BLOCK = 480;
constexpr std::uint32_t ABC_SEED = 3128432319;

// Renders block after block into one buffer, so the result is continuous sound with the voice left
// at its end.
std::vector<float> render_blocks(VoiceSynth& voice, std::size_t blocks) {
  std::vector<float> out(blocks * BLOCK);
  for (std::size_t b = 0; b < blocks; ++b) voice.render(std::span(out).subspan(b * BLOCK, BLOCK));
  return out;
}

std::vector<float> render(VoiceSynth& voice, std::size_t samples) {
  std::vector<float> out(samples);
  voice.render(out);
  return out;
}

TEST(VoiceSynth, RendersTheSamplesOfItsFormulasToTheLastBit) {
  struct Case {
    const char* what;
    VoiceSynth voice;
    // Sample index and value, computed by voice_golden.py from the same
    // formulas, in double and single precision as they say.
    std::vector<std::pair<std::size_t, float>> samples;
  };
  VoiceSynth chorale = VoiceSynth::chorale(Timbre::from_seed(ABC_SEED), 2);
  chorale.set_highpass(true, 300.0);
  chorale.set_vowel(1.0);
  chorale.set_target(440.0, 0.8, 0.6);
  VoiceSynth wheee = VoiceSynth::wheee(Timbre::from_seed(0), 0);
  wheee.set_target(300.0, 1.0, 0.3);
  // The voices are copied in with their settings already made. Samples 479 and 480 lie on either
  // side of the first block boundary, and 4799 is the last of the ten blocks, so a fault in
  // carrying state between blocks would show.
  std::vector<Case> cases = {
      {"chorale",
       chorale,
       {{0, 4.68146608909592e-05F},
        {1, 0.00018277201161254197F},
        {479, 0.01769130863249302F},
        {480, 0.01070318277925253F},
        {2400, -0.049636468291282654F},
        {4799, 0.03859066218137741F}}},
      {"wheee",
       wheee,
       {{0, 2.861569737433456e-05F},
        {1, 0.00011323054786771536F},
        {479, 0.050600260496139526F},
        {480, 0.052656371146440506F},
        {2400, 0.18717122077941895F},
        {4799, -0.3249843120574951F}}},
  };
  // Not const, because rendering changes the voice.
  for (auto& c : cases) {
    const std::vector<float> out = render_blocks(c.voice, 10);
    for (const auto& [index, value] : c.samples) {
      EXPECT_EQ(out[index], value) << c.what << " sample " << index;
    }
  }
}

TEST(VoiceSynth, StaysSilentUntilItsLevelRisesThenFadesInWithThirtyMilliseconds) {
  VoiceSynth voice = VoiceSynth::wheee(Timbre::from_seed(ABC_SEED), 0);
  const std::vector<float> quiet = render_blocks(voice, 20);
  // Exact zeros are expected, not merely small values: at level 0 neither tone nor breath may leak
  // through.
  EXPECT_TRUE(std::ranges::all_of(quiet, [](float s) { return s == 0.0F; }));
  EXPECT_EQ(voice.level(), 0.0);

  voice.set_level(1.0);
  const std::vector<float> rising = render(voice, 1440);  // 30 ms
  // The level nears its target exponentially with a time constant of 30 ms. After 1440 samples it
  // has covered 1 - 1/e of the way, about 0.632, and not the whole of it.
  EXPECT_NEAR(voice.level(), 1.0 - std::exp(-1.0), 1e-3);
  EXPECT_NE(rising.back(), 0.0F);
}

TEST(VoiceSynth, TargetsAreClampedAndANonNumberKeepsTheOneBefore) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double hz, level, effort;
    double target_hz, target_level, target_effort;
  };
  // Pitch is held to 30 to 16,000 Hz, level and effort to 0 to 1. The last case expects the values
  // set just before it, which is why the loop sets known targets first.
  const std::vector<Case> cases = {
      {10, -0.5, 2, 30, 0, 1},
      {20'000, 1.5, -1, 16'000, 1, 0},
      {440, 0.5, 0.25, 440, 0.5, 0.25},
      {NaN, NaN, NaN, 220, 0.7, 0.4},
  };
  for (const auto& c : cases) {
    VoiceSynth voice(Timbre::from_seed(0), "wheee", 0);
    voice.set_target(220, 0.7, 0.4);
    voice.set_target(c.hz, c.level, c.effort);
    EXPECT_EQ(voice.target_freq(), c.target_hz) << c.hz;
    EXPECT_EQ(voice.target_level(), c.target_level) << c.level;
    EXPECT_EQ(voice.target_effort(), c.target_effort) << c.effort;
  }
  VoiceSynth voice(Timbre::from_seed(0), "wheee", 0);
  // One voice takes these in turn, so the order counts: the NaN at the end keeps the 1.5 of the
  // entry before it. Shifts are held to -3 to 3.
  const std::vector<std::pair<double, double>> vowels = {{5, 3}, {-5, -3}, {1.5, 1.5}, {NaN, 1.5}};
  for (const auto& [shift, target] : vowels) {
    voice.set_vowel(shift);
    EXPECT_EQ(voice.target_vowel(), target) << shift;
  }
  // No level was set on this voice, so the one kept is the initial 0.
  voice.set_level(NaN);
  EXPECT_EQ(voice.target_level(), 0.0);
}

TEST(VoiceSynth, ANonNumberTargetLeavesTheVoiceSounding) {
  VoiceSynth steered = VoiceSynth::wheee(Timbre::from_seed(ABC_SEED), 0);
  VoiceSynth reference = VoiceSynth::wheee(Timbre::from_seed(ABC_SEED), 0);
  steered.set_target(330, 1, 0.5);
  reference.set_target(330, 1, 0.5);
  steered.set_target(std::numeric_limits<double>::quiet_NaN(), 1, 0.5);
  steered.set_vowel(std::numeric_limits<double>::quiet_NaN());
  // Timbre and variant are the same, so the noise is too, and the samples can be compared exactly.
  // A NaN that reached the sound would fail as well, since it never equals itself.
  EXPECT_EQ(render_blocks(steered, 5), render_blocks(reference, 5));
}

TEST(VoiceSynth, TheVowelMovesTheFormantWithinTheSevenHarmonics) {
  struct Case {
    std::int64_t formant_harmonic;
    double shift;
    std::size_t harmonic;
  };
  // The formant lands on its harmonic plus the shift, held to 1 to 7: 5 + 3 = 8 becomes 7, and 1 -
  // 3 = -2 becomes 1. The other three stay inside the range.
  const std::vector<Case> cases = {{5, 3, 7}, {1, -3, 1}, {3, 0, 3}, {2, 2, 4}, {4, -2, 2}};
  for (const auto& c : cases) {
    // The formant is what a formant gain adds; everything else stays equal.
    Timbre plain = Timbre::from_seed(ABC_SEED);
    plain.formant_harmonic = c.formant_harmonic;
    plain.formant_gain = 0.0;
    Timbre formed = plain;
    formed.formant_gain = 1.0;
    VoiceSynth without(plain, "chorale", 0);
    VoiceSynth with(formed, "chorale", 0);
    for (VoiceSynth* voice : {&without, &with}) {
      voice->set_vowel(c.shift);
      render(*voice, 48'000);  // the vowel settles within a second
    }
    for (std::size_t k = 1; k <= VoiceSynth::HARMONICS; ++k) {
      const bool lifted = with.harmonics()[k - 1] > without.harmonics()[k - 1];
      // Checks both directions: the expected harmonic has to be louder and the other six must not
      // be. Harmonics count from 1 but the array from 0.
      EXPECT_EQ(lifted, k == c.harmonic)
          << "formant " << c.formant_harmonic << " shift " << c.shift << " harmonic " << k;
    }
  }
}

TEST(VoiceSynth, TheLowCutAttenuatesLowHarmonicsAndGivesTheLostEnergyBackUpToTwice) {
  // The exponent of the cut below the cutoff, about 12 dB an octave. With a cutoff of 300 Hz, 110
  // Hz keeps about 0.135 of its amplitude and 220 Hz about 0.539.
  constexpr double SLOPE = 1.9931568282231007;
  struct Case {
    const char* what;
    Timbre timbre;
    bool breath_reduced;  // more than half the energy lost: only twice is given back
  };
  Timbre bright = Timbre::from_seed(ABC_SEED);
  // Puts harmonics 1 and 2 at 110 and 220 Hz, below the cutoff, and the third at 330 Hz, above it.
  bright.base_hz = 110.0;
  // Tilt, low boost, brightness and formant gain sit at the ends of their ranges and the formant
  // is on the first harmonic. So much of the sum lies where the cut bites that more than half of
  // it is lost.
  Timbre deep = bright;
  deep.tilt = 2.8;
  deep.low_boost = 0.1;
  deep.brightness = 0.05;
  deep.even_odd = 0.0;
  deep.formant_harmonic = 1;
  deep.formant_gain = 1.4;
  const std::vector<Case> cases = {{"bright", bright, false}, {"deep", deep, true}};
  for (const auto& c : cases) {
    VoiceSynth plain(c.timbre, "chorale", 0);
    VoiceSynth cut(c.timbre, "chorale", 0);
    cut.set_highpass(true, 300.0);

    const auto& a = plain.harmonics();
    const auto& b = cut.harmonics();
    // Harmonic 3 (330 Hz) is above the cutoff: it shows the rescaling alone.
    const double m = b[2] / a[2];
    EXPECT_GT(m, 1.0) << c.what;
    EXPECT_LE(m, 2.0) << c.what;
    EXPECT_NEAR(b[0], a[0] * std::pow(110.0 / 300.0, SLOPE) * m, 1e-12) << c.what;
    EXPECT_NEAR(b[1], a[1] * std::pow(220.0 / 300.0, SLOPE) * m, 1e-12) << c.what;
    for (std::size_t k = 3; k <= VoiceSynth::HARMONICS; ++k) {
      EXPECT_NEAR(b[k - 1], a[k - 1] * m, 1e-12) << c.what << " harmonic " << k;
    }
    const double s1 = std::accumulate(a.begin(), a.end(), 0.0);
    // Dividing by m undoes the rescaling and leaves the sum just after the cut. The 0.0 keeps the
    // additions in double, where an integer 0 would truncate each step.
    const double s2 = std::accumulate(b.begin(), b.end(), 0.0) / m;
    // The gain is s1 / s2 but at most 2, and breath is lowered by whatever the gain could not
    // restore. If the cut left 0.4 of the sum, a gain of 2.5 would be needed; 2 is given, and
    // breath is scaled by 0.4 * 2 = 0.8.
    if (c.breath_reduced) {
      EXPECT_NEAR(m, 2.0, 1e-12) << c.what;
      EXPECT_NEAR(cut.breath_scale(), s2 * 2.0 / s1, 1e-12) << c.what;
      EXPECT_LT(cut.breath_scale(), 1.0) << c.what;
    } else {
      EXPECT_NEAR(m, s1 / s2, 1e-12) << c.what;
      EXPECT_EQ(cut.breath_scale(), 1.0) << c.what;
    }
    // Switching the cut off takes effect at once, without a render, and gives back exactly the
    // uncut harmonics, so no rounding is left behind.
    cut.set_highpass(false, 300.0);
    EXPECT_EQ(cut.harmonics(), plain.harmonics()) << c.what;
    EXPECT_EQ(cut.breath_scale(), 1.0) << c.what;
  }
}

TEST(VoiceSynth, BlocksOfAnySizeGiveTheSamplesOfOneCall) {
  // Each split adds up to 480 samples. The empty blocks must change nothing, and the uneven ones
  // would expose smoothing or rebuilding that counted calls instead of samples.
  const std::vector<std::vector<std::size_t>> splits = {
      {480}, {240, 240}, {1, 479}, {0, 480, 0}, {256, 100, 124}};
  std::vector<float> whole;
  for (const auto& split : splits) {
    VoiceSynth voice = VoiceSynth::chorale(Timbre::from_seed(ABC_SEED), 1);
    voice.set_highpass(true, 300.0);
    voice.set_target(262, 1, 0.8);
    std::vector<float> out(480);
    std::size_t at = 0;
    for (const std::size_t n : split) {
      voice.render(std::span(out).subspan(at, n));
      at += n;
    }
    // The first split is a single call and becomes the reference for the rest.
    if (whole.empty()) whole = out;
    EXPECT_EQ(out, whole) << split.size() << " blocks";
  }
}

TEST(VoiceSynth, VariantsAndFlavoursOfOneTimbreShareTheirHarmonics) {
  const Timbre timbre = Timbre::from_seed(ABC_SEED);
  VoiceSynth bass = VoiceSynth::chorale(timbre, 0);
  VoiceSynth tenor = VoiceSynth::chorale(timbre, 1);
  const VoiceSynth theremin = VoiceSynth::wheee(timbre, 0);
  EXPECT_EQ(bass.harmonics(), tenor.harmonics());
  EXPECT_EQ(bass.harmonics(), theremin.harmonics());
  // Both voices need a level, since at 0 they would render the same silence and the comparison
  // below would fail.
  bass.set_level(1);
  tenor.set_level(1);
  EXPECT_NE(render_blocks(bass, 2), render_blocks(tenor, 2)) << "their noise differs";
}

TEST(VoiceSynth, SamplesStayInsideTheUnitRangeAtEveryExtreme) {
  for (std::uint32_t seed = 0; seed < 20; ++seed) {
    VoiceSynth voice = VoiceSynth::wheee(Timbre::from_seed(seed), seed);
    // The highest pitch a target can have, at full level and full effort. The vowel goes to either
    // end of its range by turns.
    voice.set_target(16'000, 1, 1);
    voice.set_vowel(seed % 2 == 0 ? 3 : -3);
    for (const float s : render_blocks(voice, 10)) {
      ASSERT_TRUE(std::isfinite(s)) << seed;
      ASSERT_LT(std::abs(s), 1.0F) << seed;
    }
  }
}

TEST(VoiceSynth, RenderingAllocatesNothingEvenWhenItRebuilds) {
  VoiceSynth voice = VoiceSynth::chorale(Timbre::from_seed(ABC_SEED), 3);
  voice.set_highpass(true, 300.0);
  voice.set_target(523, 1, 1);  // effort and pitch drift: the harmonics are rebuilt
  voice.set_vowel(-2);
  std::vector<float> out(BLOCK);
  // Taken by value, so it keeps the harmonics as they were before the rendering.
  const auto before = voice.harmonics();
  // Counting starts after the buffer and the copy have been allocated, and is read straight after
  // the loop, before anything else can allocate.
  const testing::AllocationCount count;
  for (int block = 0; block < 20; ++block) voice.render(out);
  EXPECT_EQ(count.since(), 0u);
  // Shows that a rebuild took place. Without it, the zero count would say nothing about
  // rebuilding.
  EXPECT_NE(voice.harmonics(), before);
}

}  // namespace
}  // namespace gaitd::sound
