// Starting a child program and reaping it: our clean start (default
// scheduling, empty mask, default dispositions, no inherited descriptors,
// death with the parent, its standard streams on the null device) beside a
// plain posix_spawn of the same program with nothing asked. Each run
// reports the start-to-reaped time of one child (p50, p99, max, in µs).
// The program is `true`, found on PATH by both.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "zorl/child_process.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
}

template <class Start>
void spawns(benchmark::State& state, Start start) {
  std::vector<double> us;
  for (auto _ : state) {
    const auto began = Clock::now();
    if (!start()) {
      state.SkipWithError("the child did not start or end well");
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
  }
  report(state, std::move(us));
}

void child_spawn_ours(benchmark::State& state) {
  spawns(state, [] {
    auto child = zorl::ChildProcess::spawn({"true"}, {.die_with_parent = true});
    if (!child) return false;
    const auto status = child->wait();
    return status && status->success();
  });
}
BENCHMARK(child_spawn_ours)->Name("child_spawn/ours")->Unit(benchmark::kMicrosecond);

void child_spawn_reference(benchmark::State& state) {
  spawns(state, [] {
    char program[] = "true";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  });
}
BENCHMARK(child_spawn_reference)->Name("child_spawn/reference")->Unit(benchmark::kMicrosecond);

}  // namespace
