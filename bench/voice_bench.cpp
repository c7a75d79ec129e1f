// One second of the singing voice at 48 kHz, rendered in the writer's
// 480-sample blocks: the time per second of audio is the fraction of real
// time (also the "rt_fraction" counter), and each block's render time is
// reported as p50, p99 and max in microseconds. The reference renders the
// same second as seven plain sines of fixed amplitudes, the least an additive
// voice of seven harmonics costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "gaitd/sound/voice_synth.hpp"

namespace {

using gaitd::sound::Timbre;
using gaitd::sound::VoiceSynth;

constexpr std::size_t BLOCK = 480;
constexpr std::size_t BLOCKS_PER_SECOND = 100;

// Render times of single blocks, summarised into the benchmark's counters.
class BlockTimes {
 public:
  template <class Render>
  void time(Render render) {
    const auto start = std::chrono::steady_clock::now();
    render();
    micros_.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }

  void report(benchmark::State& state) {
    std::ranges::sort(micros_);
    const auto at = [this](double q) {
      return micros_[static_cast<std::size_t>(q * static_cast<double>(micros_.size() - 1))];
    };
    state.counters["block_p50_us"] = at(0.5);
    state.counters["block_p99_us"] = at(0.99);
    state.counters["block_max_us"] = micros_.back();
    // Seconds spent per second of audio.
    state.counters["rt_fraction"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }

 private:
  std::vector<double> micros_;
};

void voice_second_ours(benchmark::State& state) {
  // The chorale's voice as it sings: low-cut on, pitch, effort and vowel
  // moving, so the harmonics are rebuilt along the way.
  VoiceSynth voice = VoiceSynth::chorale(Timbre::from_seed(3128432319), 2);
  voice.set_highpass(true, 300.0);
  std::vector<float> block(BLOCK);
  BlockTimes times;
  bool high = false;
  for (auto _ : state) {
    for (std::size_t b = 0; b < BLOCKS_PER_SECOND; ++b) {
      if (b % 25 == 0) {
        high = !high;
        voice.set_target(high ? 440.0 : 294.0, 0.9, high ? 0.7 : 0.3);
        voice.set_vowel(high ? 1.0 : -1.0);
      }
      times.time([&] { voice.render(block); });
      benchmark::DoNotOptimize(block.data());
    }
  }
  times.report(state);
}

void voice_second_reference(benchmark::State& state) {
  constexpr double TAU = 2.0 * std::numbers::pi;
  const std::array<double, 7> amplitudes = {1.0, 0.5, 0.33, 0.25, 0.2, 0.17, 0.14};
  std::vector<float> block(BLOCK);
  BlockTimes times;
  double phase = 0.0;
  for (auto _ : state) {
    for (std::size_t b = 0; b < BLOCKS_PER_SECOND; ++b) {
      times.time([&] {
        for (float& sample : block) {
          phase += TAU * 294.0 / 48000.0;
          if (phase >= TAU) phase -= TAU;
          double s = 0.0;
          for (std::size_t k = 0; k < amplitudes.size(); ++k) {
            s += amplitudes[k] * std::sin(static_cast<double>(k + 1) * phase);
          }
          sample = static_cast<float>(0.2 * s);
        }
      });
      benchmark::DoNotOptimize(block.data());
    }
  }
  times.report(state);
}

BENCHMARK(voice_second_ours)->Name("voice_second_48k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(voice_second_reference)
    ->Name("voice_second_48k/reference")
    ->Unit(benchmark::kMillisecond);

}  // namespace
