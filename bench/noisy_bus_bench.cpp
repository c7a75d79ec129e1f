// The control loop on the native Feetech bus, on the steady clock, while the
// emulated bus behind a pseudo-terminal corrupts reply bytes at 0.1 % and 1 %
// (argument: tenths of a percent, fixed seed). Its reference is the same loop
// on a clean bus in the same run.
//
// The time per iteration is the loop's mean tick period over 300 ticks, so
// the ratio is the clean loop's rate over the noisy one's; "hz" and "missed"
// are the loop's own figures, and the telemetry Sync Read's duration is given
// as p50, p99 and max in µs, with the share of reads that failed.
// "tick_p50_us", "tick_p99_us" and "tick_max_us" are a tick's own work after
// its wait, and "allocs_per_tick" the control thread's heap allocations per
// tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "emulated_robot.hpp"
#include "gaitd/loop/bring_up.hpp"
#include "gaitd/loop/control_loop.hpp"
#include "gaitd/pacing/tick_schedule.hpp"
#include "testing/allocation_count.hpp"

namespace {

using namespace std::chrono_literals;
using gaitd::bring_up::ServoBody;
using gaitd::control::ControlLoop;
using gaitd::control::LoopInputs;

constexpr int TICKS = 300;

struct LoopRun {
  double period_s = 0.0;
  double hz = 0.0;
  std::uint64_t missed = 0;
  std::vector<std::uint64_t> read_us;
  std::uint64_t failed_reads = 0;
  std::vector<std::uint64_t> tick_us;
  std::size_t tick_allocations = 0;
};

// The loop's waiter, noting when each wait ended so that a tick's work can be
// timed apart from its sleep.
class WakeNotingWaiter final : public gaitd::control::Waiter {
 public:
  void sleep_until(zorl::Instant deadline) override {
    waiter_.sleep_until(deadline);
    woke_ = std::chrono::steady_clock::now();
  }
  std::chrono::steady_clock::time_point woke() const { return woke_; }

 private:
  gaitd::control::ThreadWaiter waiter_;
  std::chrono::steady_clock::time_point woke_;
};

// Brings a robot up on a clean emulated bus, starts its loop, then runs
// TICKS ticks with the given share of reply bytes corrupted. Absent when the
// robot did not come up.
std::optional<LoopRun> run_loop(double corruption) {
  bench::EmulatedRobot robot(20261217);
  testing::FeetechEmulator& emulator = robot.emulator;
  const gaitd_params::Params& params = robot.params;
  const zorl::Clock& clock = robot.clock;
  const auto& shared = robot.shared;
  auto body = gaitd::bring_up::attempt(params.bus, 0, shared.get());
  if (!body) return std::nullopt;
  gaitd::Intents intents(clock);
  WakeNotingWaiter waiter;
  ControlLoop<ServoBody> loop(
      LoopInputs{params, *shared, intents, 20ms, "/nonexistent/gaitd.toml", [] {}, clock, waiter,
                 [] { return std::optional<gaitd_params::SetManifest>{}; }},
      *body);
  if (!loop.start()) return std::nullopt;

  emulator.set_corruption_rate(corruption);
  LoopRun run;
  run.read_us.reserve(TICKS);
  run.tick_us.reserve(TICKS);
  const std::uint64_t missed_before = shared->missed_cycles.load();
  std::uint64_t first_ns = 0;
  std::uint64_t last_ns = 0;
  for (int i = 0; i < TICKS; ++i) {
    const testing::AllocationCount allocations;
    loop.tick();
    const auto ended = std::chrono::steady_clock::now();
    run.tick_allocations += allocations.on_this_thread();
    run.tick_us.push_back(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(ended - waiter.woke()).count()));
    const auto snapshot = shared->snapshot.load();
    if (i == 0) first_ns = snapshot->state->t_ns;
    last_ns = snapshot->state->t_ns;
    run.read_us.push_back(body->last_sync_read_trace()->elapsed_us);
    // The count of failed reads in a row: above 0 when this tick's failed.
    if (shared->consecutive_errors.load() > 0) ++run.failed_reads;
  }
  run.period_s = static_cast<double>(last_ns - first_ns) / 1e9 / (TICKS - 1);
  run.hz = 1.0 / run.period_s;
  run.missed = shared->missed_cycles.load() - missed_before;
  return run;
}

void report(benchmark::State& state, double corruption) {
  for (auto _ : state) {
    auto run = run_loop(corruption);
    if (!run) {
      state.SkipWithError("the robot did not come up on the emulated bus");
      return;
    }
    state.SetIterationTime(run->period_s);
    std::vector<std::uint64_t>& read_us = run->read_us;
    std::sort(read_us.begin(), read_us.end());
    state.counters["hz"] = run->hz;
    state.counters["missed"] = static_cast<double>(run->missed);
    state.counters["failed_reads"] = static_cast<double>(run->failed_reads) / TICKS;
    state.counters["read_p50_us"] = static_cast<double>(read_us[read_us.size() / 2]);
    state.counters["read_p99_us"] = static_cast<double>(read_us[read_us.size() * 99 / 100]);
    state.counters["read_max_us"] = static_cast<double>(read_us.back());
    std::vector<std::uint64_t>& tick_us = run->tick_us;
    std::sort(tick_us.begin(), tick_us.end());
    state.counters["tick_p50_us"] = static_cast<double>(tick_us[tick_us.size() / 2]);
    state.counters["tick_p99_us"] = static_cast<double>(tick_us[tick_us.size() * 99 / 100]);
    state.counters["tick_max_us"] = static_cast<double>(tick_us.back());
    state.counters["allocs_per_tick"] = static_cast<double>(run->tick_allocations) / TICKS;
  }
}

[[maybe_unused]] const bool registered = bench::register_noisy_pair("noisy_bus_loop", report);

}  // namespace
