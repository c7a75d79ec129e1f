#pragma once
// The answer to robot.health and its six parts: the daemon builds and writes
// it, the terminal tool reads it (the health report, the monitor's power
// line).
//
// Reading (records::read, json::read_value): open records, undeclared
// members passed over. `HealthResult` needs only `healthy`; every other
// member may be absent, the optional ones also null, and an absent `bus` is
// a bus without errors (a null one is refused). Its array form may stop
// after any element but the first. `Battery`, `MotorThermal` and
// `LoopHealth` need their figures (`achieved_hz` may be null or, in an
// object, absent, but their arrays must be whole); `BusHealth`, `ImuHealth`
// and `CpuThrottle` default every member and may stop anywhere.
//
// Writing: `rpc::to_value` gives the daemon's wire form (members by name);
// rpc/record_text.hpp the declared order for the tool's JSON output. Absent
// figures and a false `degraded` are left out, an unknown `achieved_hz` is
// null.
//
// Plain values; any thread.
#include <rpc/field_list.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace rpc {

struct Battery {
  double volts = 0;
  double percent = 0;

  RPC_REPLY_RECORD(Battery, kOpen);
  static constexpr auto members() {
    return std::tuple{field("volts", &Battery::volts, Missing::refused),
                      field("percent", &Battery::percent, Missing::refused)};
  }
};

struct MotorThermal {
  std::string hottest;  // joint name, "unknown" for an index past the fifteen joints
  double max_c = 0;
  double mean_c = 0;

  RPC_REPLY_RECORD(MotorThermal, kOpen);
  static constexpr auto members() {
    return std::tuple{field("hottest", &MotorThermal::hottest, Missing::refused),
                      field("max_c", &MotorThermal::max_c, Missing::refused),
                      field("mean_c", &MotorThermal::mean_c, Missing::refused)};
  }
};

struct LoopHealth {
  double target_hz = 0;
  std::optional<double> achieved_hz;  // null while unknown
  std::uint64_t ticks = 0;
  std::uint64_t missed = 0;
  std::uint64_t last_tick_age_ms = 0;

  RPC_REPLY_RECORD(LoopHealth, kOpen);
  static constexpr auto members() {
    return std::tuple{field("target_hz", &LoopHealth::target_hz, Missing::refused),
                      field("achieved_hz", &LoopHealth::achieved_hz, Missing::refused_in_array),
                      field("ticks", &LoopHealth::ticks, Missing::refused),
                      field("missed", &LoopHealth::missed, Missing::refused),
                      field("last_tick_age_ms", &LoopHealth::last_tick_age_ms, Missing::refused)};
  }
};

struct BusHealth {
  std::uint32_t consecutive_errors = 0;
  std::uint32_t startup_failures = 0;

  RPC_REPLY_RECORD(BusHealth, kOpen);
  static constexpr auto members() {
    return std::tuple{field("consecutive_errors", &BusHealth::consecutive_errors),
                      field("startup_failures", &BusHealth::startup_failures)};
  }
};

struct ImuHealth {
  bool ready = false;
  std::uint64_t stale_blocks = 0;
  std::uint64_t consecutive_stale_blocks = 0;

  RPC_REPLY_RECORD(ImuHealth, kOpen);
  static constexpr auto members() {
    return std::tuple{field("ready", &ImuHealth::ready),
                      field("stale_blocks", &ImuHealth::stale_blocks),
                      field("consecutive_stale_blocks", &ImuHealth::consecutive_stale_blocks)};
  }
};

// CPU frequency throttling, as the system telemetry reads it.
struct CpuThrottle {
  std::uint32_t level = 0;
  std::uint32_t max_level = 0;
  std::uint32_t khz = 0;
  std::uint32_t max_khz = 0;

  RPC_REPLY_RECORD(CpuThrottle, kOpen);
  static constexpr auto members() {
    return std::tuple{field("level", &CpuThrottle::level),
                      field("max_level", &CpuThrottle::max_level), field("khz", &CpuThrottle::khz),
                      field("max_khz", &CpuThrottle::max_khz)};
  }
};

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

  RPC_REPLY_RECORD(HealthResult, kOpen);
  static constexpr auto members() {
    constexpr auto d = Missing::defaulted;
    constexpr auto present = Written::when_present;
    return std::tuple{field("healthy", &HealthResult::healthy, Missing::refused),
                      field("degraded", &HealthResult::degraded, d, Written::when_true),
                      field("reason", &HealthResult::reason, d, present),
                      field("battery", &HealthResult::battery, d, present),
                      field("motors", &HealthResult::motors, d, present),
                      field("cpu_temp_c", &HealthResult::cpu_temp_c, d, present),
                      field("cpu_throttle", &HealthResult::cpu_throttle, d, present),
                      field("control_loop", &HealthResult::control_loop, d, present),
                      field("bus", &HealthResult::bus),
                      field("imu", &HealthResult::imu, d, present)};
  }
};

}  // namespace rpc
