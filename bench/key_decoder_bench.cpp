// Key decoding against input size: a read of Alt+key pairs (Esc then a
// letter) beside the same number of bytes of plain letters, at 1k to 100k
// pairs. Each size reports one decode's p50, p99 and max in µs and the
// decoding rate in bytes per second; linear growth shows as a rate that stays
// flat across sizes, and as the O(N) fit Google Benchmark prints.
#include <benchmark/benchmark.h>

#include <terminal/events.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string alt_keys(std::size_t pairs) {
  std::string bytes;
  for (std::size_t i = 0; i < pairs; ++i) {
    bytes += '\x1b';
    bytes += static_cast<char>('a' + i % 26);
  }
  return bytes;
}

std::string plain_keys(std::size_t pairs) {
  std::string bytes;
  for (std::size_t i = 0; i < 2 * pairs; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

void decode(benchmark::State& state, const std::string& bytes) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> us;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(terminal::decode_keys(bytes, true));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::ranges::sort(us);
  state.SetComplexityN(static_cast<std::int64_t>(bytes.size()));
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
  state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(bytes.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void alt_pairs_ours(benchmark::State& state) {
  decode(state, alt_keys(static_cast<std::size_t>(state.range(0))));
}

void alt_pairs_reference(benchmark::State& state) {
  decode(state, plain_keys(static_cast<std::size_t>(state.range(0))));
}

}  // namespace

BENCHMARK(alt_pairs_ours)
    ->Name("decode_keys/ours")
    ->RangeMultiplier(10)
    ->Range(1000, 100'000)
    ->Complexity(benchmark::oN);
BENCHMARK(alt_pairs_reference)
    ->Name("decode_keys/reference")
    ->RangeMultiplier(10)
    ->Range(1000, 100'000)
    ->Complexity(benchmark::oN);
