/*
 * Runs the control thread's entry function on a real thread and clock, against the fake body, a
 * simulator peer, emulated servo buses or a port that does not exist. The usual course is to fill
 * a start record, hand it to the thread, wait on a counter in the shared state, raise the stop
 * flag, join, and then take the exit permit. The shared state is where test and thread meet while
 * both run. Two tests need no thread and check the choice of body and the calibration path.
 */
#include "gaitd/loop/control_thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "testing/dynamixel_emulator.hpp"
#include "testing/eventually.hpp"
#include "testing/feetech_emulator.hpp"
#include "testing/sim_peer.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/dynamixel/dynamixel_bus.hpp"

namespace {

using ::testing::eventually;

using gaitd::control::BodyChoice;
using gaitd::control::choose_body;
using namespace std::chrono_literals;

TEST(ControlThread, ModesTakePrecedenceInTheirFixedOrder) {
  struct Case {
    bool commissioning, read_only, fake, sim;
    BodyChoice expected;
  };
  // The first five rows set more than one mode, so they show which one wins: all four together
  // give commissioning, and read_only beats fake and sim. With none set, the servo bus is left.
  const Case cases[] = {
      {true, true, true, true, BodyChoice::commissioning},
      {true, false, false, true, BodyChoice::commissioning},
      {false, true, true, true, BodyChoice::read_only},
      {false, true, false, true, BodyChoice::read_only},
      {false, false, true, true, BodyChoice::fake},
      {false, false, false, true, BodyChoice::sim},
      {false, false, false, false, BodyChoice::servo_bus},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_body(c.commissioning, c.read_only, c.fake, c.sim), c.expected)
        << c.commissioning << c.read_only << c.fake << c.sim;
  }
}

TEST(ControlThread, CalibrationFileDefaultsToTheShippedPath) {
  gaitd_params::Params params;
  EXPECT_EQ(gaitd::control::calibration_path(params),
            "/etc/robot/feetech-ft5/zo1910-calibration.toml");
  params.bus.feetech_calibration = "/srv/cal.toml";
  EXPECT_EQ(gaitd::control::calibration_path(params), "/srv/cal.toml");
}

class ControlThreadRun : public ::testing::Test {
 protected:
  // Leaves every body mode unset, so a test that adds none runs on the servo bus; audio and policy
  // are off, as in the shared state.
  gaitd::control::ThreadStart start_record() {
    gaitd::control::ThreadStart start;
    start.params.audio.enabled = false;
    start.params.policy.enabled = false;
    start.period = start.params.control_period();
    start.shared = shared;
    start.intents = std::make_shared<gaitd::Intents>();
    // Runs on the control thread and touches a plain int, so power_offs may be read only after the
    // join.
    start.power_off = [this] { ++power_offs; };
    return start;
  }

  std::shared_ptr<gaitd::SharedState> shared = [] {
    gaitd::SharedStateInputs inputs;
    inputs.params.audio.enabled = false;
    inputs.params.policy.enabled = false;
    inputs.read_installed_set = [] { return std::optional<gaitd_params::SetManifest>(); };
    return *gaitd::SharedState::create(std::move(inputs));
  }();
  int power_offs = 0;
};

// Polls `done` until it holds, or a guard against a hung thread passes.
// Whatever the thread became, its end is signalled exactly once.
void expect_one_exit_permit(gaitd::SharedState& shared) {
  // Taking the permit consumes it, so this is called once per test and after the join: try_take()
  // does not wait for a thread still on its way out.
  EXPECT_TRUE(shared.control_exited->try_take());
  EXPECT_FALSE(shared.control_exited->try_take());
}

// The loop publishes a snapshot per tick; two show that it ticks.
void expect_ticking(const gaitd::SharedState& shared) {
  // After 20 s without two cycles the check below fails, and the test still goes on to raise the
  // stop flag and join.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (shared.cycles.load() < 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(shared.cycles.load(), 2u);
}

TEST_F(ControlThreadRun, FakeLoopRunsUntilTheStopFlagAndThenSignalsItsEnd) {
  zorl::log::Capture logs;
  auto start = start_record();
  start.fake = true;
  start.sim = "127.0.0.1:9";  // --fake wins
  // The record is moved into the thread, so it has to be complete by here.
  std::thread control(gaitd::control::thread_main, std::move(start));
  expect_ticking(*shared);
  shared->shutting_down.store(true);
  control.join();
  expect_one_exit_permit(*shared);
  ASSERT_EQ(logs.with_message("--fake: no bus, no robot").size(), 1u);
  EXPECT_EQ(logs.with_message("--fake: no bus, no robot")[0].level, zorl::log::Level::warn);
  EXPECT_TRUE(logs.with_message("--sim: the body is in MuJoCo").empty());
  // A stop by the flag ends the loop without asking for a power-off.
  EXPECT_EQ(power_offs, 0);
}

TEST_F(ControlThreadRun, SimLoopDrivesTheSimulatorUntilTheStopFlag) {
  testing::SimPeer simulator;
  zorl::log::Capture logs;
  auto start = start_record();
  start.sim = simulator.addr();
  std::thread control(gaitd::control::thread_main, std::move(start));
  expect_ticking(*shared);
  shared->shutting_down.store(true);
  control.join();
  expect_one_exit_permit(*shared);
  const auto sim = logs.with_message("--sim: the body is in MuJoCo");
  ASSERT_EQ(sim.size(), 1u);
  EXPECT_EQ(sim[0].field("addr"), simulator.addr());
  EXPECT_EQ(logs.with_message("simulated body").size(), 1u);
  // One connection carries the whole run: hello first, then a read, before any write.
  EXPECT_EQ(simulator.connections(), 1u);
  const auto ops = simulator.ops();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[0], "hello");
  EXPECT_EQ(ops[1], "read");
  EXPECT_NE(std::find(ops.begin(), ops.end(), "write"), ops.end());
}

TEST_F(ControlThreadRun, LoopThatReturnsAtOnceStillSignalsItsEnd) {
  shared->shutting_down.store(true);  // the loop ends before its first tick
  auto start = start_record();
  start.fake = true;
  std::thread control(gaitd::control::thread_main, std::move(start));
  control.join();
  // The permit is owed even when no tick has run, or whoever waits for the thread's end could wait
  // for ever.
  expect_one_exit_permit(*shared);
}

TEST_F(ControlThreadRun, ReadOnlyWinsOverTheSimulatorAndReadsTheBusUntilTheStopFlag) {
  testing::FeetechEmulator emulator(
      {.servo_ids = {std::begin(zorl_control::bus::DYNAMIXEL_JOINT_IDS),
                     std::end(zorl_control::bus::DYNAMIXEL_JOINT_IDS)}});
  zorl::log::Capture logs;
  auto start = start_record();
  start.read_only = true;
  start.sim = "127.0.0.1:9";
  start.params.bus.port = emulator.path();
  std::thread control(gaitd::control::thread_main, std::move(start));
  // On a busy machine a read may miss its deadline; a failed cycle counts too.
  EXPECT_TRUE(eventually([&] { return shared->cycles.load() >= 2; }));
  shared->shutting_down.store(true);
  control.join();
  expect_one_exit_permit(*shared);
  EXPECT_TRUE(logs.with_message("--sim: the body is in MuJoCo").empty());
  EXPECT_EQ(
      logs.with_message("native FT5 read-only service stopped; no motor writes issued").size(), 1u);
  // The emulator's own record backs the log line: no sync write arrived.
  EXPECT_TRUE(emulator.sync_writes().empty());
}

TEST_F(ControlThreadRun, ServoBusWaitsForItsPortUntilTheStopFlag) {
  zorl::log::Capture logs;
  testing::TempFolder folder("servo-bus");
  auto start = start_record();
  start.params.bus.port = (folder / "no-such-uart").string();
  std::thread control(gaitd::control::thread_main, std::move(start));
  // Two failures show that the open is tried again, while the log tells of it once.
  EXPECT_TRUE(eventually([&] { return shared->startup_failures.load() >= 2; }));
  shared->shutting_down.store(true);
  control.join();
  expect_one_exit_permit(*shared);
  // The wait for the port comes before the loop, so no cycle is counted.
  EXPECT_EQ(shared->cycles.load(), 0u);
  EXPECT_EQ(logs.with_message("cannot open the bus; waiting").size(), 1u);
}

TEST_F(ControlThreadRun, CommissioningWaitsForItsPortUntilTheStopFlag) {
  testing::TempFolder folder("commissioning");
  auto start = start_record();
  start.commissioning = true;
  start.sim = "h:1";  // commissioning wins
  start.params.bus.protocol = gaitd_params::BusProtocol::feetech;
  start.params.bus.port = (folder / "no-such-uart").string();
  start.params.bus.feetech_calibration = (folder / "calibration.toml").string();
  std::thread control(gaitd::control::thread_main, std::move(start));
  // By the second failure the waiting phase has been published, so the reports can be read while
  // the thread still runs.
  EXPECT_TRUE(eventually([&] { return shared->startup_failures.load() >= 2; }));
  const auto status = shared->bus_report.load();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->as_object().find("phase")->as_string(), "waiting_for_bus");
  EXPECT_TRUE(shared->calibration_report.load());
  shared->shutting_down.store(true);
  control.join();
  expect_one_exit_permit(*shared);
  // Commissioning must be marked as over once the thread has ended, even when its port never
  // opened.
  EXPECT_FALSE(shared->commissioning_active.load());
}

TEST_F(ControlThreadRun, ServoBusHandsItsBodyToTheLoop) {
  testing::DynamixelEmulator emulator;
  auto start = start_record();
  // The protocol is left at its default, which is the one this emulator speaks.
  start.params.bus.port = emulator.path();
  std::thread control(gaitd::control::thread_main, std::move(start));
  EXPECT_TRUE(eventually([&] { return shared->cycles.load() >= 2; }));
  EXPECT_EQ(shared->startup_failures.load(), 0u);
  shared->shutting_down.store(true);
  control.join();
  expect_one_exit_permit(*shared);
}

}  // namespace
