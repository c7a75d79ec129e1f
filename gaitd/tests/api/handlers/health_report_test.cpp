/*
 * Checks how the daemon's shared state is turned into a health result, and that result into JSON.
 * A rig builds the state on a manual clock, a test writes the figures a control loop would have
 * written, and report() reads them back against the same clock, so ages come out exact. The
 * verdict cases pin the order of the checks as well as their limits; the figure cases pin which
 * values are written, left out or null.
 */
#include "gaitd/api/handlers/health_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "json/writer.hpp"

namespace gaitd {
namespace {

using namespace std::chrono_literals;
using zorl_control::policy::PolicySlot;

// A daemon at 50 Hz with the default update gate (floor 45 Hz, stall after
// 25 periods, 10 read failures), its clock stopped 1 s after start.
struct HealthReportRig {
  // configure must run before create, which takes the inputs by move; changes to the live figures
  // go through shared afterwards.
  explicit HealthReportRig(const std::function<void(SharedStateInputs&)>& configure = {}) {
    SharedStateInputs inputs;
    inputs.read_installed_set = [] { return std::nullopt; };
    if (configure) configure(inputs);
    shared = SharedState::create(std::move(inputs), clock).value();
    clock.advance(1s);
  }

  // A loop that has run 50 cycles at its rate, the last one just now.
  void running() {
    shared->cycles = 50;
    // Equal to the 1 s the constructor put on the clock, which makes the last tick 0 ms old.
    shared->last_cycle_us = 1'000'000;
    shared->achieved_hz = 50.0;
  }

  HealthResult report() const { return build_health_result(*shared, clock); }

  // Declared before shared, so it outlives the state that was created with it.
  zorl::ManualClock clock;
  std::shared_ptr<SharedState> shared;
};

struct Verdict {
  bool healthy;
  bool degraded;
  std::optional<std::string> reason;
};

void expect_verdict(const HealthResult& r, const Verdict& expected, const char* what) {
  EXPECT_EQ(r.healthy, expected.healthy) << what;
  EXPECT_EQ(r.degraded, expected.degraded) << what;
  EXPECT_EQ(r.reason, expected.reason) << what;
}

std::shared_ptr<const std::vector<PolicySlot>> slots_with_errors() {
  return std::make_shared<const std::vector<PolicySlot>>(
      std::vector<PolicySlot>{{.slot = "walk", .error = "policy.onnx: no such file"},
                              {.slot = "stand"},
                              {.slot = "kick", .error = "wrong input size"}});
}

TEST(HealthVerdict, FirstCheckThatAppliesWins) {
  struct Case {
    const char* what;
    std::function<void(SharedStateInputs&)> configure;
    std::function<void(HealthReportRig&)> prepare;
    Verdict expected;
  };
  // An empty configure is skipped by the rig, but prepare is called without a check, so a row must
  // supply one. Several rows set a second fault that a later check would report, to prove which
  // comes first.
  const Case cases[] = {
      {"forced, with a perfectly running loop",
       [](SharedStateInputs& in) { in.unhealthy = true; },
       [](HealthReportRig& r) { r.running(); },
       {false, false, "forced unhealthy by --unhealthy"}},
      {"no cycle yet and no failed attempt",
       {},
       [](HealthReportRig& r) { r.shared->policy_error.emplace("beats no-cycle"); },
       {false, false, "control loop has not completed a cycle yet"}},
      {"no cycle yet, the bus report names the error",
       {},
       [](HealthReportRig& r) {
         // Failed attempts with no cycle run make the verdict degraded, where the row above with
         // none was plainly unhealthy.
         r.shared->startup_failures = 3;
         r.shared->bus_report.emplace(json::Object{{"error", "serial port busy"}});
       },
       {false, true, "motor bus startup: serial port busy"}},
      {"no cycle yet, no error text in the bus report",
       {},
       [](HealthReportRig& r) {
         r.shared->startup_failures = 3;
         // An error that is a number is not used as text, so the reason falls back to the count of
         // 3 attempts.
         r.shared->bus_report.emplace(json::Object{{"error", 5}, {"phase", "waiting_for_bus"}});
       },
       {false, true,
        "no robot on the motor bus after 3 attempts; is servo power on and the bus wired?"}},
      {"policy error beats a failed override",
       {},
       [](HealthReportRig& r) {
         r.running();
         r.shared->policy_error.emplace("runtime not loadable");
         // Alone these would give a degraded verdict, as in the next row; the policy error is
         // reported instead and leaves degraded false.
         r.shared->slot_sources.store(slots_with_errors());
       },
       {false, false, "policy unavailable: runtime not loadable"}},
      {"overrides that would not load, in slot order",
       {},
       [](HealthReportRig& r) {
         r.running();
         r.shared->slot_sources.store(slots_with_errors());
         r.shared->change_error.emplace("later check");
       },
       {false, true,
        "using the default policy where an override would not load — "
        "walk: policy.onnx: no such file; kick: wrong input size"}},
      {"failed policy change",
       {},
       [](HealthReportRig& r) {
         r.running();
         r.shared->change_error.emplace("roller models missing");
       },
       {false, true, "the last policy change did not take — roller models missing"}},
      {"read failures reach the limit",
       {},
       [](HealthReportRig& r) {
         r.running();
         // The limit itself fails: 10 of 10 is unhealthy, while 9 passes in a later row. By the
         // same comparison a limit of 0 is met by a count of 0.
         r.shared->consecutive_errors = 10;
       },
       {false, false, "10 consecutive bus read failures"}},
      {"a limit of 0 fails with no error counted",
       [](SharedStateInputs& in) { in.params.update_gate.max_consecutive_errors = 0; },
       [](HealthReportRig& r) { r.running(); },
       {false, false, "0 consecutive bus read failures"}},
      {"loop stalled past 25 periods",
       {},
       [](HealthReportRig& r) {
         r.running();
         // At 50 Hz a period is 20 ms, so 25 periods are 500 ms and 600 ms is past them. The rate
         // of 10 Hz is below the floor too, but the stall is reported first.
         r.clock.advance(600ms);
         r.shared->achieved_hz = 10.0;
       },
       {false, false, "control loop stalled for 600 ms"}},
      {"rate below the floor",
       [](SharedStateInputs& in) { in.params.update_gate.min_achieved_hz = 48.0; },
       [](HealthReportRig& r) {
         r.running();
         r.shared->achieved_hz = 47.31;
       },
       {false, false, "control loop at 47.3 Hz, below the 48.0 Hz floor"}},
      {"read failures below the limit, last tick exactly 25 periods old",
       {},
       [](HealthReportRig& r) {
         r.running();
         r.shared->consecutive_errors = 9;
         r.clock.advance(500ms);
       },
       {true, false, std::nullopt}},
      {"an unmeasured rate is not below the floor",
       {},
       [](HealthReportRig& r) {
         r.running();
         // Zero stands for no measurement yet, so it does not fail against the floor of 45.
         r.shared->achieved_hz = 0.0;
       },
       {true, false, std::nullopt}},
  };
  for (const Case& c : cases) {
    HealthReportRig rig(c.configure);
    c.prepare(rig);
    expect_verdict(rig.report(), c.expected, c.what);
  }
}

TEST(HealthVerdict, ForcedVerdictKeepsEveryFigureAndWritesNoDegraded) {
  HealthReportRig rig([](SharedStateInputs& in) { in.unhealthy = true; });
  rig.running();
  const auto written = json::to_string(to_value(rig.report()));
  // ready is false and the battery, temperature and motor groups are absent because running() sets
  // just the cycle figures. Degraded is false and so has no key.
  EXPECT_EQ(written, R"({"bus":{"consecutive_errors":0,"startup_failures":0},)"
                     R"("control_loop":{"achieved_hz":50.0,"last_tick_age_ms":0,"missed":0,)"
                     R"("target_hz":50.0,"ticks":50},)"
                     R"("healthy":false,)"
                     R"("imu":{"consecutive_stale_blocks":0,"ready":false,"stale_blocks":0},)"
                     R"("reason":"forced unhealthy by --unhealthy"})");
}

TEST(HealthFigures, EveryFigureTheLoopMeasured) {
  HealthReportRig rig;
  rig.running();
  auto& s = *rig.shared;
  s.battery_v = 7.4;
  s.motor_max_c = 61.5;
  s.motor_mean_c = 40.25;
  s.hottest_joint = 3;
  s.cpu_temp_c = 55.0;
  s.cpu_throttle.emplace(CpuThrottle{1, 4, 1'200'000, 1'800'000});
  s.missed_cycles = 2;
  s.consecutive_errors = 1;
  s.startup_failures = 2;
  s.sensors_live = true;
  s.imu_stale_total = 7;
  s.imu_stale_consecutive = 1;
  rig.clock.advance(45ms);

  EXPECT_EQ(json::to_string(to_value(rig.report())),
            R"({"battery":{"percent":50.00000000000006,"volts":7.4},)"
            R"("bus":{"consecutive_errors":1,"startup_failures":2},)"
            R"("control_loop":{"achieved_hz":50.0,"last_tick_age_ms":45,"missed":2,)"
            R"("target_hz":50.0,"ticks":50},)"
            R"("cpu_temp_c":55.0,)"
            R"("cpu_throttle":{"khz":1200000,"level":1,"max_khz":1800000,"max_level":4},)"
            R"("healthy":true,)"
            R"("imu":{"consecutive_stale_blocks":1,"ready":true,"stale_blocks":7},)"
            R"("motors":{"hottest":"left_knee","max_c":61.5,"mean_c":40.25}})");
}

TEST(HealthFigures, UnmeasuredFiguresAreLeftOut) {
  HealthReportRig rig;
  rig.shared->motor_max_c = 30.0;
  // No joint name goes with this index, so unknown is written; the mean was not set and is written
  // as 0.0.
  rig.shared->hottest_joint = 15;
  const auto value = to_value(rig.report());
  const auto& object = value.as_object();
  EXPECT_FALSE(object.contains("battery"));
  EXPECT_FALSE(object.contains("cpu_temp_c"));
  EXPECT_FALSE(object.contains("cpu_throttle"));
  EXPECT_FALSE(object.contains("degraded"));
  EXPECT_EQ(json::to_string(*object.find("motors")),
            R"({"hottest":"unknown","max_c":30.0,"mean_c":0.0})");
  // The rate keeps its key with a null, unlike the groups above, which are dropped.
  EXPECT_TRUE(object.find("control_loop")->as_object().find("achieved_hz")->is_null());
}

TEST(HealthFigures, BatteryPercent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The scale runs from 6.6 V to 8.2 V: 7.4 gives 0.8 / 1.6, or 50 percent, and the trailing
  // digits are floating-point error compared exactly. Finite values outside are clamped, but
  // infinity gives 0, not 100.
  const std::pair<double, double> cases[] = {
      {7.4, 50.00000000000006},
      {9.0, 100.0},
      {8.2, 100.0},
      {6.6, 0.0},
      {6.0, 0.0},
      {0.0, 0.0},
      {-7.4, 0.0},
      {nan, 0.0},
      {inf, 0.0},
  };
  for (const auto& [volts, percent] : cases) EXPECT_EQ(battery_percent(volts), percent) << volts;
}

}  // namespace
}  // namespace gaitd
