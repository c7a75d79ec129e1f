/*
 * Turns the control loop's shared state into a health reply. build_health_result first runs judge,
 * which walks an ordered list of checks and stops at the first one that fails, then hands the
 * verdict to health_from_state, which adds the battery, thermal, loop, bus and IMU readings. The
 * values are loaded one by one, so a reply is not a single consistent snapshot: a counter may move
 * between the verdict and the reading shown beside it. The shared state is only read here.
 */
#include "gaitd/api/handlers/health_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "zorl_control/body/battery_pack.hpp"
#include "zorl_control/body/io.hpp"

namespace gaitd {
namespace {

// Microseconds since the last completed cycle; 0 when the cycle looks newer
// than now.
std::uint64_t last_tick_age_us(const SharedState& shared, const zorl::Clock& clock) {
  // last_cycle_us is compared with time since started_at, so the current time is brought to that
  // scale first.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - shared.started_at);
  // Clamping before the cast keeps a clock reading earlier than started_at from wrapping into a
  // huge unsigned value.
  const auto now_us = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
  const auto last = shared.last_cycle_us.load(std::memory_order_relaxed);
  return now_us > last ? now_us - last : 0;
}

std::optional<std::string> text_of(const zorl::SwapCell<std::string>& cell) {
  if (auto text = cell.load()) return *text;
  return std::nullopt;
}

// No report, a report that is not an object, a missing "error" key and a non-string one all give
// nullopt; judge then falls back to its message with the attempt count.
std::optional<std::string> bus_startup_error(const SharedState& shared) {
  const auto report = shared.bus_report.load();
  if (!report || !report->is_object()) return std::nullopt;
  const auto* error = report->as_object().find("error");
  if (!error || !error->is_string()) return std::nullopt;
  return error->as_string();
}

// "walk: <error>; stand: <error>" for the slots whose override would not load.
std::optional<std::string> failed_overrides(const SharedState& shared) {
  const auto slots = shared.slot_sources.load();
  if (!slots) return std::nullopt;
  std::string joined;
  for (const auto& slot : *slots) {
    if (!slot.error) continue;
    // The separator goes in only once something is there, so one failed slot gives "walk: <error>"
    // with no stray "; ".
    if (!joined.empty()) joined += "; ";
    joined += slot.slot + ": " + *slot.error;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// judge produces three combinations: healthy alone, degraded alone, and neither, which is a plain
// failure. The reason is set in all cases but the healthy one.
struct Verdict {
  bool healthy;
  bool degraded;
  std::optional<std::string> reason;
};

// Only the first matching reason is reported, so moving a check changes what the operator sees
// when several conditions hold at once.
Verdict judge(const SharedState& shared, const zorl::Clock& clock) {
  if (shared.unhealthy) return {false, false, "forced unhealthy by --unhealthy"};

  const auto cycles = shared.cycles.load(std::memory_order_relaxed);
  const auto startup_failures = shared.startup_failures.load(std::memory_order_relaxed);
  // The checks further down are not reached until a cycle has completed. With no start-up failure
  // the loop is just not there yet; after one or more the verdict is degraded, and the error from
  // the bus report is preferred over the general hint.
  if (cycles == 0) {
    if (startup_failures == 0) return {false, false, "control loop has not completed a cycle yet"};
    if (auto error = bus_startup_error(shared)) {
      return {false, true, "motor bus startup: " + *error};
    }
    return {false, true,
            fmt::format("no robot on the motor bus after {} attempts; is servo power on and the "
                        "bus wired?",
                        startup_failures)};
  }

  if (auto error = text_of(shared.policy_error)) {
    return {false, false, "policy unavailable: " + *error};
  }
  if (auto failed = failed_overrides(shared)) {
    return {false, true, "using the default policy where an override would not load — " + *failed};
  }
  if (auto error = text_of(shared.change_error)) {
    return {false, true, "the last policy change did not take — " + *error};
  }

  const auto errors = shared.consecutive_errors.load(std::memory_order_relaxed);
  // The limit itself already fails: with a maximum of 5, four failures in a row pass and the fifth
  // trips this.
  if (errors >= shared.max_consecutive_errors) {
    return {false, false, fmt::format("{} consecutive bus read failures", errors)};
  }

  std::uint64_t stall_limit_us = 0;
  // A period of 20000 us and 10 stall periods give a limit of 200000 us, so an age of 200000
  // passes and 200001 is a stall. When the product does not fit in 64 bits the check is skipped,
  // because a wrapped limit could be small and report a stall that is not there.
  if (!__builtin_mul_overflow(shared.control_period_us,
                              static_cast<std::uint64_t>(shared.stall_periods), &stall_limit_us)) {
    const auto age_us = last_tick_age_us(shared, clock);
    if (age_us > stall_limit_us) {
      return {false, false, fmt::format("control loop stalled for {} ms", age_us / 1000)};
    }
  }

  const double achieved = shared.achieved_hz.load(std::memory_order_relaxed);
  // Zero counts as no measurement yet, not as a loop below the floor; health_from_state leaves the
  // rate out in the same case.
  if (achieved > 0 && achieved < shared.min_achieved_hz) {
    return {false, false,
            fmt::format("control loop at {:.1f} Hz, below the {:.1f} Hz floor", achieved,
                        shared.min_achieved_hz)};
  }
  return {true, false, std::nullopt};
}

}  // namespace

json::Value to_value(const HealthResult& result) {
  return rpc::to_value(result);
}

double battery_percent(double volts) {
  // Infinity would come out of the clamp as 100 and NaN could pass straight through it, so both
  // are turned into 0 first.
  if (!std::isfinite(volts) || volts <= 0) return 0;
  using zorl_control::io::pack_empty_v, zorl_control::io::pack_full_v;
  // Linear between the two pack voltages: halfway gives 50, and readings beyond either end stay at
  // 0 or 100.
  return std::clamp((volts - pack_empty_v) / (pack_full_v - pack_empty_v), 0.0, 1.0) * 100;
}

// Takes the verdict as given and does not check it against the readings it adds.
HealthResult health_from_state(const SharedState& shared, bool healthy, bool degraded,
                               std::optional<std::string> reason, const zorl::Clock& clock) {
  constexpr auto relaxed = std::memory_order_relaxed;
  HealthResult out;
  out.healthy = healthy;
  out.degraded = degraded;
  out.reason = std::move(reason);

  // A reading of zero or less, or NaN, leaves the field unset, so the reply shows no battery
  // instead of an empty one. The temperatures below follow the same rule.
  if (const double volts = shared.battery_v.load(relaxed); volts > 0) {
    out.battery = Battery{volts, battery_percent(volts)};
  }
  if (const double max_c = shared.motor_max_c.load(relaxed); max_c > 0) {
    const auto index = shared.hottest_joint.load(relaxed);
    const auto& names = zorl_control::io::JOINT_NAMES;
    out.motors =
        MotorThermal{index < names.size() ? std::string(names[index]) : std::string("unknown"),
                     max_c, shared.motor_mean_c.load(relaxed)};
  }
  if (const double cpu_c = shared.cpu_temp_c.load(relaxed); cpu_c > 0) out.cpu_temp_c = cpu_c;
  if (const auto throttle = shared.cpu_throttle.load()) out.cpu_throttle = *throttle;

  const double achieved = shared.achieved_hz.load(relaxed);
  // A control period of 20000 us gives a target of 50 Hz. The tick age is cut to whole
  // milliseconds, so 999 us shows as 0.
  out.control_loop =
      LoopHealth{.target_hz = 1e6 / static_cast<double>(shared.control_period_us),
                 .achieved_hz = achieved > 0 ? std::optional<double>(achieved) : std::nullopt,
                 .ticks = shared.cycles.load(relaxed),
                 .missed = shared.missed_cycles.load(relaxed),
                 .last_tick_age_ms = last_tick_age_us(shared, clock) / 1000};
  out.bus =
      BusHealth{shared.consecutive_errors.load(relaxed), shared.startup_failures.load(relaxed)};
  out.imu = ImuHealth{shared.sensors_live.load(relaxed), shared.imu_stale_total.load(relaxed),
                      shared.imu_stale_consecutive.load(relaxed)};
  return out;
}

HealthResult build_health_result(const SharedState& shared, const zorl::Clock& clock) {
  auto verdict = judge(shared, clock);
  return health_from_state(shared, verdict.healthy, verdict.degraded, std::move(verdict.reason),
                           clock);
}

}  // namespace gaitd
