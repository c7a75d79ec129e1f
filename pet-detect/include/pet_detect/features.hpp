#pragma once
// The log-mel spectrogram the petting model was trained on: 40 bands by 100
// frames of 25 ms every 10 ms, over 16,240 samples of 16 kHz mono audio in
// [-1, 1). Any change of window, scale or layout changes what the model sees.
//
// Built once with its detector and then read-only; one extractor serves one
// thread at a time (the FFT's plan is shared, its buffers are per call).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pet_detect {

inline constexpr std::size_t kBands = 40;
inline constexpr std::size_t kFrames = 100;
inline constexpr std::size_t kHop = 160;
inline constexpr std::size_t kWindow = 400;
inline constexpr std::size_t kFftSize = 512;
inline constexpr std::size_t kBins = kFftSize / 2 + 1;
// 99 hops and one window.
inline constexpr std::size_t kWindowSamples = (kFrames - 1) * kHop + kWindow;

struct FilterTap {
  std::uint16_t bin = 0;
  float weight = 0.0f;
};

class FeatureExtractor {
 public:
  FeatureExtractor();
  ~FeatureExtractor();
  FeatureExtractor(FeatureExtractor&&) noexcept;
  FeatureExtractor& operator=(FeatureExtractor&&) noexcept;

  std::span<const float> window() const { return window_; }
  // Filter m's taps: bins with a weight above 0, in ascending order.
  std::span<const FilterTap> filter(std::size_t band) const { return filters_[band]; }

  struct Plan;  // the planned 512-point forward FFT

 private:
  friend std::vector<float> features(const FeatureExtractor&, std::span<const float>);
  std::vector<float> window_;
  std::vector<std::vector<FilterTap>> filters_;
  std::unique_ptr<Plan> fft_;
};

// The 4,000 features of the first 16,240 samples, band-major (band m of
// frame c at m * 100 + c). A shorter slice is a programming error: it stops
// the program with "need at least 16240 samples, got {}".
std::vector<float> features(const FeatureExtractor& extractor, std::span<const float> samples);

}  // namespace pet_detect
