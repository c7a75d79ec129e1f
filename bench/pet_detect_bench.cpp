// The petting detector's cost as a fraction of the audio it covers: the
// features of one window, and one classification of a window (features and
// one run of a small generated model), against the reference of the window's
// real time (16,240 samples at 16 kHz): the ratio is the fraction of real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "pet_detect/detector.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"

namespace {

constexpr double kWindowSeconds = double(pet_detect::kWindowSamples) / 16000.0;

std::vector<float> test_tone() {
  std::vector<float> x(pet_detect::kWindowSamples);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = float((i * 37) % 200) / 400.0f - 0.25f;
  return x;
}

void features_of_a_window(benchmark::State& state) {
  const pet_detect::FeatureExtractor extractor;
  const auto samples = test_tone();
  for (auto _ : state) benchmark::DoNotOptimize(pet_detect::features(extractor, samples));
}

void classify_a_window(benchmark::State& state) {
  ::testing::TempFolder folder;
  auto path = ::testing::make_pet_model(folder.path(), "pet.onnx", std::nullopt);
  if (!path) {
    state.SkipWithError(path.error().text.c_str());
    return;
  }
  auto detector = pet_detect::Detector::create(*path, pet_detect::kWindowSamples, 2.0f, 1.0f);
  if (!detector) {
    state.SkipWithError(detector.error().text.c_str());
    return;
  }
  const auto samples = test_tone();
  for (auto _ : state) benchmark::DoNotOptimize(pet_detect::classify(*detector, samples, true));
}

// The reference: the audio time one window stands for.
void window_real_time(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kWindowSeconds);
}

}  // namespace

BENCHMARK(features_of_a_window)->Name("pet_features/ours");
BENCHMARK(window_real_time)->Name("pet_features/reference")->UseManualTime()->Iterations(10);
BENCHMARK(classify_a_window)->Name("pet_classify/ours");
BENCHMARK(window_real_time)->Name("pet_classify/reference")->UseManualTime()->Iterations(10);
