/*
 * Computes log-mel features with tables that are built once and reused. The constructor prepares
 * the Hann window, the triangular mel filters and the FFT plan; features then windows, transforms,
 * filters and takes the logarithm of one frame at a time. The working buffers are local to the
 * call and reused from frame to frame.
 */
#include "pet_detect/features.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <kiss_fft.h>

namespace pet_detect {

struct FeatureExtractor::Plan {
  kiss_fft_cfg cfg = kiss_fft_alloc(static_cast<int>(kFftSize), 0, nullptr, nullptr);
  ~Plan() { kiss_fft_free(cfg); }
};

namespace {

// The model was trained on these single-precision numbers; keep them so.
constexpr float kTwoPi = 6.2831855f;
constexpr float kMelTop = 2840.0232f;  // mel(8000 Hz)
// Added before the logarithm so that silence gives about -13.8155 instead of minus infinity.
constexpr float kFloorEnergy = 0.000001f;

std::vector<float> hann_window() {
  std::vector<float> window(kWindow);
  for (std::size_t i = 0; i < kWindow; ++i) {
    window[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * kTwoPi / float(kWindow - 1));
  }
  return window;
}

// Bins are 16,000 / 512 = 31.25 Hz apart, so bin 32 is 1,000 Hz.
float bin_hz(std::size_t k) {
  return k == kBins - 1 ? 8000.0f : static_cast<float>(k) * 31.25f;
}

// Edges 0 to 41 are evenly spaced in mel, about 69.27 apart, and so widen in hertz.
float mel_edge_hz(std::size_t i) {
  const float mel = static_cast<float>(i) * kMelTop / float(kBands + 1);
  return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f);
}

// Neighbouring bands share edges: one band's centre is the next one's lower edge. Band 0 runs from
// 0 over about 44.4 to 91.6 Hz, so it takes bin 1 (31.25 Hz) at about 0.70 and bin 2 (62.5 Hz) at
// about 0.62.
std::vector<std::vector<FilterTap>> mel_filters() {
  std::vector<std::vector<FilterTap>> filters(kBands);
  for (std::size_t m = 0; m < kBands; ++m) {
    const float lo = mel_edge_hz(m), centre = mel_edge_hz(m + 1), hi = mel_edge_hz(m + 2);
    for (std::size_t k = 0; k < kBins; ++k) {
      const float f = bin_hz(k);
      if (!(lo < f && f < hi)) continue;
      const float weight = f <= centre ? (f - lo) / (centre - lo) : (hi - f) / (hi - centre);
      if (weight > 0.0f) filters[m].push_back({static_cast<std::uint16_t>(k), weight});
    }
  }
  return filters;
}

}  // namespace

FeatureExtractor::FeatureExtractor()
    : window_(hann_window()), filters_(mel_filters()), fft_(std::make_unique<Plan>()) {}
FeatureExtractor::~FeatureExtractor() = default;
FeatureExtractor::FeatureExtractor(FeatureExtractor&&) noexcept = default;
FeatureExtractor& FeatureExtractor::operator=(FeatureExtractor&&) noexcept = default;

std::vector<float> features(const FeatureExtractor& extractor, std::span<const float> samples) {
  if (samples.size() < kWindowSamples) {
    // A caller's bug, not an outside condition: stop loudly.
    std::fputs(
        fmt::format("need at least {} samples, got {}\n", kWindowSamples, samples.size()).c_str(),
        stderr);
    std::abort();
  }
  std::vector<float> out(kBands * kFrames);
  std::vector<kiss_fft_cpx> frame(kFftSize);
  std::vector<kiss_fft_cpx> spectrum(kFftSize);
  std::vector<float> power(kBins);
  for (std::size_t c = 0; c < kFrames; ++c) {
    const float* x = samples.data() + c * kHop;
    // The 400 windowed samples are followed by 112 zeros to fill the transform.
    for (std::size_t i = 0; i < kFftSize; ++i) {
      frame[i] = {i < kWindow ? x[i] * extractor.window_[i] : 0.0f, 0.0f};
    }
    kiss_fft(extractor.fft_->cfg, frame.data(), spectrum.data());
    // Real input gives a mirrored spectrum, so bins 0 to 256 hold all of its power.
    for (std::size_t k = 0; k < kBins; ++k) {
      power[k] = spectrum[k].r * spectrum[k].r + spectrum[k].i * spectrum[k].i;
    }
    for (std::size_t m = 0; m < kBands; ++m) {
      float energy = 0.0f;
      for (const FilterTap& tap : extractor.filters_[m]) energy += tap.weight * power[tap.bin];
      out[m * kFrames + c] = std::log(energy + kFloorEnergy);
    }
  }
  return out;
}

}  // namespace pet_detect
