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

#include "gaitd/seam/shared_state.hpp"
#include "json/value.hpp"
#include "rpc/health_result.hpp"
#include "zorl/clock.hpp"

namespace gaitd {

// The records, shared with the clients that read them.
using rpc::Battery;
using rpc::BusHealth;
using rpc::HealthResult;
using rpc::ImuHealth;
using rpc::LoopHealth;
using rpc::MotorThermal;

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
