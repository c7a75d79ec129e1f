/*
 * Checks the features against values that can be worked out by hand: silence, a pure tone, and the
 * ends of the window and of the filters. It also pins how many samples are read and what happens
 * when there are too few.
 */
#include "pet_detect/features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace pet_detect {
namespace {

// Band m is centred on mel edge m + 1 of the 41 equal steps, worked out here separately from the
// extractor's own filters.
float mel_centre_hz(std::size_t band) {
  const float mel = static_cast<float>(band + 1) * 2840.0232f / 41.0f;
  return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f);
}

// With no energy in a band only the added 0.000001 remains, and its natural logarithm is
// -13.815511.
TEST(Features, SilenceIsTheFloorEverywhere) {
  const FeatureExtractor extractor;
  const auto out = features(extractor, std::vector<float>(kWindowSamples, 0.0f));
  ASSERT_EQ(out.size(), 4000u);
  for (const float value : out) EXPECT_FLOAT_EQ(value, -13.815511f);
}

// 1,000 Hz falls exactly on bin 32. The nearest centre is band 13's at about 955 Hz; band 14's is
// near 1,060 Hz. A hop of 160 samples is ten whole periods, so the frames see the same phase.
TEST(Features, ASinePeaksInTheBandCentredNearestItInEveryFrame) {
  std::vector<float> tone(kWindowSamples);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.999f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 16000.0));
  }
  std::size_t nearest = 0;
  for (std::size_t m = 1; m < kBands; ++m) {
    if (std::abs(mel_centre_hz(m) - 1000.0f) < std::abs(mel_centre_hz(nearest) - 1000.0f)) {
      nearest = m;
    }
  }
  const FeatureExtractor extractor;
  const auto out = features(extractor, tone);
  for (std::size_t c = 0; c < kFrames; ++c) {
    std::size_t loudest = 0;
    for (std::size_t m = 1; m < kBands; ++m) {
      if (out[m * kFrames + c] > out[loudest * kFrames + c]) loudest = m;
    }
    EXPECT_EQ(loudest, nearest) << "frame " << c;
  }
}

// A fixed seed makes the noise repeatable, in [-0.5, 0.5). Exact equality is fair because both
// calls do the same arithmetic on the same first 16,240 samples.
TEST(Features, SamplesBeyondTheWindowChangeNothing) {
  std::vector<float> noise(kWindowSamples + 1000);
  unsigned state = 12345;
  for (float& x : noise) {
    state = state * 1103515245u + 12345u;
    x = static_cast<float>(state >> 8) / float(1u << 24) - 0.5f;
  }
  const FeatureExtractor extractor;
  const auto exact = features(extractor, std::span(noise).first(kWindowSamples));
  std::fill(noise.begin() + kWindowSamples, noise.end(), 0.9f);
  EXPECT_EQ(features(extractor, noise), exact);
}

TEST(Features, WindowIsSymmetricHannWithZeroEnds) {
  const FeatureExtractor extractor;
  const auto w = extractor.window();
  ASSERT_EQ(w.size(), kWindow);
  EXPECT_EQ(w.front(), 0.0f);
  EXPECT_NEAR(w.back(), 0.0f, 1e-6f);
  for (std::size_t i = 0; i < kWindow; ++i) EXPECT_NEAR(w[i], w[kWindow - 1 - i], 1e-6f);
}

// In single precision the top edge comes out about a thousandth of a hertz above 8,000, so bin 256
// keeps a tiny weight instead of being left out.
TEST(Features, FilterEdgesAtZeroAndEightKilohertz) {
  const FeatureExtractor extractor;
  EXPECT_NE(extractor.filter(0).front().bin, 0) << "0 Hz lies on band 0's lower edge";
  const auto top = extractor.filter(39);
  ASSERT_EQ(top.back().bin, 256);
  EXPECT_NEAR(top.back().weight, 0.0000019f, 0.0000005f);
  for (std::size_t m = 0; m < kBands; ++m) {
    for (const FilterTap& tap : extractor.filter(m)) EXPECT_GT(tap.weight, 0.0f);
  }
}

// One sample short is enough to abort, and the death test runs the call in a child process.
TEST(FeaturesDeathTest, AShortSliceStopsTheProgram) {
  const FeatureExtractor extractor;
  EXPECT_DEATH(features(extractor, std::vector<float>(16239)),
               "need at least 16240 samples, got 16239");
}

}  // namespace
}  // namespace pet_detect
