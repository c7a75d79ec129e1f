// Bring-up of a robot on the native Feetech bus, on the steady clock, while
// the emulated bus behind a pseudo-terminal corrupts reply bytes at 0.1 % and
// 1 % from the very first request (argument: tenths of a percent). Its
// reference is the same bring-up on a clean bus in the same run.
//
// Each benchmark makes RUNS bring-ups, one seed each, from the first
// attempt to the end of the loop's first tick, and then lets the loop tick
// for a while. The time per iteration is the median time to the first tick;
// "attempts" is the mean count of failed bring-up attempts and feedback
// reads that cost a one-second wait, "within_10s" and "within_2s" count the
// runs that reached their first tick that soon, "first_tick_max_s" is the
// slowest run, and "hz" the loop's median rate after it. A run that is not
// up after GIVE_UP counts as that long.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "emulated_robot.hpp"
#include "gaitd/loop/bring_up.hpp"
#include "gaitd/loop/control_loop.hpp"
#include "gaitd/pacing/tick_schedule.hpp"

namespace {

using namespace std::chrono_literals;
using gaitd::bring_up::ServoBody;
using gaitd::control::ControlLoop;
using gaitd::control::LoopInputs;

constexpr int RUNS = 10;
constexpr int TICKS = 100;
constexpr auto GIVE_UP = 30s;

struct BringUpRun {
  bool up = false;
  double first_tick_s = 0.0;
  std::uint64_t attempts = 0;
  double hz = 0.0;
};

// Sets the stop flag once `limit` has passed, unless the run ended first.
class GiveUp {
 public:
  GiveUp(std::atomic<bool>& stop, std::chrono::steady_clock::duration limit)
      : thread_([this, &stop, limit] {
          std::unique_lock lock(mutex_);
          if (!ended_cv_.wait_for(lock, limit, [this] { return ended_; })) stop.store(true);
        }) {}
  ~GiveUp() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  std::thread thread_;
};

// Counts every attempt and feedback read that was followed by a wait.
class CountingWaiter final : public gaitd::control::Waiter {
 public:
  explicit CountingWaiter(const gaitd::SharedState& shared) : shared_(shared) {}
  void sleep_until(zorl::Instant deadline) override {
    const std::uint32_t failures = shared_.startup_failures.load();
    if (failures != last_failures_ && failures != 0) ++attempts_;
    last_failures_ = failures;
    waiter_.sleep_until(deadline);
  }
  // The loop's feedback wait counts its failures from 1 again.
  void next_phase() { last_failures_ = 0; }
  std::uint64_t attempts() const { return attempts_; }

 private:
  const gaitd::SharedState& shared_;
  gaitd::control::ThreadWaiter waiter_;
  std::uint32_t last_failures_ = 0;
  std::uint64_t attempts_ = 0;
};

BringUpRun bring_up(double corruption, std::uint64_t seed) {
  bench::EmulatedRobot robot(seed);
  robot.emulator.set_corruption_rate(corruption);
  const gaitd_params::Params& params = robot.params;
  const zorl::Clock& clock = robot.clock;
  const auto& shared = robot.shared;
  gaitd::Intents intents(clock);
  CountingWaiter waiter(*shared);
  BringUpRun run;

  const auto began = std::chrono::steady_clock::now();
  std::optional<ServoBody> body;
  std::optional<ControlLoop<ServoBody>> loop;
  {
    const GiveUp give_up(shared->shutting_down, GIVE_UP);
    body = gaitd::bring_up::wait_for_body(params.bus, *shared, clock, waiter);
    waiter.next_phase();
    if (body) {
      loop.emplace(
          LoopInputs{params, *shared, intents, 20ms, "/nonexistent/gaitd.toml", [] {}, clock,
                     waiter, [] { return std::optional<gaitd_params::SetManifest>{}; }},
          *body);
      run.up = loop->start();
    }
  }
  run.attempts = waiter.attempts();
  if (!run.up) {
    run.first_tick_s = std::chrono::duration<double>(GIVE_UP).count();
    return run;
  }
  loop->tick();
  run.first_tick_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::uint64_t first_ns = shared->snapshot.load()->state->t_ns;
  for (int i = 1; i < TICKS; ++i) loop->tick();
  const std::uint64_t last_ns = shared->snapshot.load()->state->t_ns;
  run.hz = (TICKS - 1) / (static_cast<double>(last_ns - first_ns) / 1e9);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(benchmark::State& state, double corruption) {
  for (auto _ : state) {
    std::vector<double> first_tick_s;
    std::vector<double> hz;
    double attempts = 0;
    int within_10s = 0;
    int within_2s = 0;
    for (int i = 0; i < RUNS; ++i) {
      const BringUpRun run = bring_up(corruption, 20261217 + static_cast<std::uint64_t>(i));
      first_tick_s.push_back(run.first_tick_s);
      if (run.up) hz.push_back(run.hz);
      attempts += static_cast<double>(run.attempts);
      if (run.up && run.first_tick_s <= 10.0) ++within_10s;
      if (run.up && run.first_tick_s <= 2.0) ++within_2s;
    }
    state.SetIterationTime(median(first_tick_s));
    state.counters["attempts"] = attempts / RUNS;
    state.counters["within_10s"] = within_10s;
    state.counters["within_2s"] = within_2s;
    state.counters["first_tick_max_s"] =
        *std::max_element(first_tick_s.begin(), first_tick_s.end());
    state.counters["hz"] = hz.empty() ? 0.0 : median(hz);
  }
}

[[maybe_unused]] const bool registered = bench::register_noisy_pair("noisy_bring_up", report);

}  // namespace
