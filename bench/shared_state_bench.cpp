// One snapshot publication of the daemon while 0, 1 or 8 threads read the
// latest snapshot as fast as they can: SharedState::publish_snapshot (swap
// cell, raw-receiver check, state channel send) against a plain copy of the
// same record under a mutex. The figure is the control thread's time per
// publication; "reads" counts the readers' loads per publication.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gaitd/seam/shared_state.hpp"
#include "readers.hpp"

namespace {

// A tick's state as the loop fills it on the fake body.
rpc::RobotState full_state(std::uint64_t cycle) {
  rpc::RobotState state;
  state.t = static_cast<double>(cycle) * 0.02;
  state.t_ns = cycle;
  state.policy = "held";
  state.move.requested = {0.2, 0.0, 0.1};
  state.move.applied = {0.2, 0.0, 0.1};
  state.joints.assign(15, 0.1);
  state.targets.assign(15, 0.2);
  state.velocities.assign(15, 0.0);
  state.currents_ma.assign(15, 120.0);
  state.imu = rpc::ImuState{};
  return state;
}

using bench::Readers;

void reads_per_publication(benchmark::State& state, Readers& readers) {
  state.counters["reads"] = benchmark::Counter(static_cast<double>(readers.stop()) /
                                               static_cast<double>(state.iterations()));
}

void publish_ours(benchmark::State& state, int readers) {
  auto shared =
      gaitd::SharedState::create({.read_installed_set = [] { return std::nullopt; }}).value();
  Readers background(readers, [&shared] {
    const auto snap = shared->snapshot.load();
    return snap ? snap->state->joints[0] : 0.0;
  });
  for (auto _ : state) {
    gaitd::RobotSnapshot next;
    next.published_cycle = shared->cycles.load() + 1;
    next.state = std::make_shared<const rpc::RobotState>(full_state(next.published_cycle));
    shared->publish_snapshot(std::move(next));
    shared->cycles.fetch_add(1);
  }
  reads_per_publication(state, background);
}

void publish_reference(benchmark::State& state, int readers) {
  struct Plain {
    std::uint64_t published_cycle = 0;
    rpc::RobotState state;
  };
  std::mutex lock;
  Plain latest;
  Readers background(readers, [&] {
    Plain copy;
    {
      std::lock_guard guard(lock);
      copy = latest;
    }
    return copy.state.joints.empty() ? 0.0 : copy.state.joints[0];
  });
  std::uint64_t cycles = 0;
  for (auto _ : state) {
    Plain next{cycles + 1, full_state(cycles + 1)};
    {
      std::lock_guard guard(lock);
      latest = next;
    }
    ++cycles;
  }
  reads_per_publication(state, background);
}

const bool registered = [] {
  for (int readers : {0, 1, 8}) {
    const std::string name = "snapshot_publication_readers" + std::to_string(readers);
    benchmark::RegisterBenchmark((name + "/ours").c_str(), publish_ours, readers)->UseRealTime();
    benchmark::RegisterBenchmark((name + "/reference").c_str(), publish_reference, readers)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
