#pragma once
// The answer to robot.health: is this daemon healthy enough to keep, and if
// not, why. The updater waits for a healthy answer and rolls back otherwise;
// the raw telemetry stream embeds the same record.
//
// Built from the shared state alone (the figures the control loop keeps
// current and the update_gate limits copied in at start-up), so it never
// waits on the control thread. Runs on any thread; the figures are loaded one
// by one, so one report may mix two adjacent ticks. Building cannot fail.
//
// Written through `to_value` as a generic JSON object (members in name
// order); absent figures and a false `degraded` are left out, an unknown
// `achieved_hz` is written as null.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "gaitd/seam/shared_state.hpp"
#include "json/value.hpp"
#include "rpc/field_list.hpp"
#include "zorl/clock.hpp"

namespace gaitd {

struct Battery {
  double volts = 0;
  double percent = 0;

  RPC_RECORD(Battery, rpc::kClosed);
  static constexpr auto members() {
    return std::tuple{rpc::field("volts", &Battery::volts),
                      rpc::field("percent", &Battery::percent)};
  }
};

struct MotorThermal {
  std::string hottest;  // joint name, "unknown" for an index past the fifteen joints
  double max_c = 0;
  double mean_c = 0;

  RPC_RECORD(MotorThermal, rpc::kClosed);
  static constexpr auto members() {
    return std::tuple{rpc::field("hottest", &MotorThermal::hottest),
                      rpc::field("max_c", &MotorThermal::max_c),
                      rpc::field("mean_c", &MotorThermal::mean_c)};
  }
};

struct LoopHealth {
  double target_hz = 0;
  std::optional<double> achieved_hz;  // null while unknown
  std::uint64_t ticks = 0;
  std::uint64_t missed = 0;
  std::uint64_t last_tick_age_ms = 0;

  RPC_RECORD(LoopHealth, rpc::kClosed);
  static constexpr auto members() {
    return std::tuple{rpc::field("target_hz", &LoopHealth::target_hz),
                      rpc::field("achieved_hz", &LoopHealth::achieved_hz),
                      rpc::field("ticks", &LoopHealth::ticks),
                      rpc::field("missed", &LoopHealth::missed),
                      rpc::field("last_tick_age_ms", &LoopHealth::last_tick_age_ms)};
  }
};

struct BusHealth {
  std::uint32_t consecutive_errors = 0;
  std::uint32_t startup_failures = 0;

  RPC_RECORD(BusHealth, rpc::kClosed);
  static constexpr auto members() {
    return std::tuple{rpc::field("consecutive_errors", &BusHealth::consecutive_errors),
                      rpc::field("startup_failures", &BusHealth::startup_failures)};
  }
};

struct ImuHealth {
  bool ready = false;
  std::uint64_t stale_blocks = 0;
  std::uint64_t consecutive_stale_blocks = 0;

  RPC_RECORD(ImuHealth, rpc::kClosed);
  static constexpr auto members() {
    return std::tuple{rpc::field("ready", &ImuHealth::ready),
                      rpc::field("stale_blocks", &ImuHealth::stale_blocks),
                      rpc::field("consecutive_stale_blocks", &ImuHealth::consecutive_stale_blocks)};
  }
};

// {"khz", "level", "max_khz", "max_level"}
json::Value to_value(const CpuThrottle& throttle);

struct HealthResult {
  bool healthy = false;
  bool degraded = false;  // running, but on a fallback or without its motor bus
  std::optional<std::string> reason;
  std::optional<Battery> battery;
  std::optional<MotorThermal> motors;
  std::optional<double> cpu_temp_c;
  std::optional<CpuThrottle> cpu_throttle;
  std::optional<LoopHealth> control_loop;
  BusHealth bus;
  std::optional<ImuHealth> imu;

  RPC_RECORD(HealthResult, rpc::kClosed);
  static constexpr auto members() {
    constexpr auto d = rpc::Missing::defaulted;
    constexpr auto present = rpc::Written::when_present;
    return std::tuple{rpc::field("healthy", &HealthResult::healthy),
                      rpc::field("degraded", &HealthResult::degraded, d, rpc::Written::when_true),
                      rpc::field("reason", &HealthResult::reason, d, present),
                      rpc::field("battery", &HealthResult::battery, d, present),
                      rpc::field("motors", &HealthResult::motors, d, present),
                      rpc::field("cpu_temp_c", &HealthResult::cpu_temp_c, d, present),
                      rpc::field("cpu_throttle", &HealthResult::cpu_throttle, d, present),
                      rpc::field("control_loop", &HealthResult::control_loop, d, present),
                      rpc::field("bus", &HealthResult::bus),
                      rpc::field("imu", &HealthResult::imu, d, present)};
  }
};

json::Value to_value(const HealthResult& result);

// The first of the eleven checks that applies gives the verdict: forced by
// --unhealthy, no cycle yet (no bus, bus error), policy unavailable, default
// policy in place of an override, failed policy change, bus read failures,
// stalled loop, rate below the floor; else healthy. `clock` is the one that
// took `started_at`.
HealthResult build_health_result(const SharedState& shared,
                                 const zorl::Clock& clock = zorl::MonotonicClock::instance());

// Every figure from the shared state, with the verdict given.
HealthResult health_from_state(const SharedState& shared, bool healthy, bool degraded,
                               std::optional<std::string> reason,
                               const zorl::Clock& clock = zorl::MonotonicClock::instance());

// Charge of the pack, 0 to 100: 6.6 V reads 0, 8.2 V reads 100; a voltage
// that is not a finite number above 0 reads 0.
double battery_percent(double volts);

}  // namespace gaitd
