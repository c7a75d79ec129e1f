// One control tick on the fake body with the policy off, against the fake
// body's own read and write of the same tick; "period_fraction" is the tick's
// share of the 20 ms period. The jitter figure runs 3,000 real ticks on the
// steady clock and reports how late each started (p50, p99, max, in µs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "gaitd/control_loop.hpp"
#include "zorl_control/fake_body.hpp"

namespace {

using namespace std::chrono_literals;
using gaitd::control::ControlLoop;
using gaitd::control::LoopInputs;
using zorl_control::io::FakeBody;

constexpr auto PERIOD = 20ms;

void control_tick_ours(benchmark::State& state) {
  zorl::ManualClock clock;
  gaitd::control::ManualWaiter waiter(clock);
  gaitd::SharedState shared(clock);
  gaitd::Intents intents(clock);
  FakeBody body;
  ControlLoop<FakeBody> loop(
      LoopInputs{gaitd_params::Params::defaults(), shared, intents, PERIOD, "", {}, clock, waiter},
      body);
  if (!loop.start()) state.SkipWithError("start-up did not finish");
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    intents.set_velocity(0.1, 0.0, 0.0);
    loop.tick();
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
  if (state.iterations() > 0) {
    state.counters["period_fraction"] = spent.count() / static_cast<double>(state.iterations()) /
                                        std::chrono::duration<double>(PERIOD).count();
  }
}
BENCHMARK(control_tick_ours)->Name("control_tick/ours");

void control_tick_reference(benchmark::State& state) {
  FakeBody body;
  zorl_control::io::Joints targets{};
  for (auto _ : state) {
    auto frame = body.read();
    benchmark::DoNotOptimize(frame);
    targets = frame->positions;
    benchmark::DoNotOptimize(body.write_targets(targets));
  }
}
BENCHMARK(control_tick_reference)->Name("control_tick/reference");

// Records how late each tick started against its deadline.
class LatenessWaiter final : public gaitd::control::Waiter {
 public:
  void sleep_until(zorl::Instant deadline) override {
    inner_.sleep_until(deadline);
    lateness.push_back(zorl::MonotonicClock::instance().now() - deadline);
  }
  std::vector<zorl::Duration> lateness;

 private:
  gaitd::control::ThreadWaiter inner_;
};

void control_tick_jitter(benchmark::State& state) {
  constexpr int TICKS = 3000;
  for (auto _ : state) {
    LatenessWaiter waiter;
    waiter.lateness.reserve(TICKS + 1);
    const auto& clock = zorl::MonotonicClock::instance();
    gaitd::SharedState shared(clock);
    gaitd::Intents intents(clock);
    FakeBody body;
    ControlLoop<FakeBody> loop(
        LoopInputs{
            gaitd_params::Params::defaults(), shared, intents, PERIOD, "", {}, clock, waiter},
        body);
    if (!loop.start()) state.SkipWithError("start-up did not finish");
    waiter.lateness.clear();
    for (int i = 0; i < TICKS; ++i) loop.tick();
    auto late = waiter.lateness;
    std::sort(late.begin(), late.end());
    auto us = [](zorl::Duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    state.counters["p50_us"] = us(late[late.size() / 2]);
    state.counters["p99_us"] = us(late[late.size() * 99 / 100]);
    state.counters["max_us"] = us(late.back());
    state.counters["missed"] = static_cast<double>(shared.missed_cycles.load());
  }
}
BENCHMARK(control_tick_jitter)
    ->Name("control_tick_jitter/ours")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
