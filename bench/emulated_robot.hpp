#pragma once
// A robot on the emulated Feetech bus behind a pseudo-terminal, for the
// benchmarks that bring it up: the emulator on real time with a fixed seed
// and its IMU board upright, a commissioned calibration, parameters that start
// no greeting and no policy, and shared state that reads no installed set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gaitd/seam/shared_state.hpp"
#include "gaitd_params/params.hpp"
#include "testing/feetech_emulator.hpp"
#include "testing/feetech_robot.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/clock.hpp"

namespace bench {

struct EmulatedRobot {
  explicit EmulatedRobot(std::uint64_t seed) : emulator({.seed = seed, .slowdown = 1}) {
    testing::stand_imu_upright(emulator);
    params.audio.greet = false;
    params.policy.enabled = false;
    params.bus.protocol = gaitd_params::BusProtocol::feetech;
    params.bus.port = emulator.path();
    params.bus.feetech_calibration =
        folder.write("calibration.toml", testing::commissioned_calibration_text());
    gaitd::SharedStateInputs inputs;
    inputs.read_installed_set = [] { return std::nullopt; };
    shared = gaitd::SharedState::create(std::move(inputs), clock).value();
  }

  const zorl::Clock& clock = zorl::MonotonicClock::instance();
  testing::FeetechEmulator emulator;
  testing::TempFolder folder{"emulated-robot-bench"};
  gaitd_params::Params params = gaitd_params::Params::defaults();
  std::shared_ptr<gaitd::SharedState> shared;
};

// Registers "<what>/ours" at 0.1 % and 1 % of reply bytes corrupted (its
// argument: tenths of a percent), beside "<what>/reference" on a clean bus
// with the same arguments; each runs `report` once, on manual time. Returns
// true, for a namespace-scope constant that registers before main.
inline bool register_noisy_pair(const std::string& what,
                                void (*report)(benchmark::State&, double corruption)) {
  const auto at_both_rates = [](benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  at_both_rates(benchmark::RegisterBenchmark(
      (what + "/ours").c_str(),
      [report](benchmark::State& state) { report(state, state.range(0) / 1000.0); }));
  at_both_rates(benchmark::RegisterBenchmark(
      (what + "/reference").c_str(), [report](benchmark::State& state) { report(state, 0.0); }));
  return true;
}

}  // namespace bench
