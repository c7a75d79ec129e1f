// Torque switching, goal writes and the ZO1910 gains of the native bus,
// against an emulated bus on a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "feetech_fixtures.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/dynamixel/dynamixel_bus.hpp"
#include "zorl_control/body/feetech/feetech_targets.hpp"
#include "zorl_control/body/feetech/feetech_torque.hpp"
#include "zorl_control/body/servo_body.hpp"

namespace zorl_control::feetech {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using testing::FeetechEmulator;
using testing::FeetechRequest;
using ::testing::HasSubstr;
using testing::RecordedSyncWrite;
using Rig = fixtures::BusRig;

// Checked at compile time: the bus on its own, and the servo body that can hold either bus type,
// must both satisfy RobotIo, so a drifted signature stops the build instead of failing a test.
static_assert(io::RobotIo<FeetechBus>);
static_assert(io::RobotIo<io::ServoBodyOf<FeetechBus, bus::DynamixelBus>>);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint8_t kFirstId = 1;

// The count the bus commands for `angle` with the commissioned calibration.
int count_of(double angle) {
  // A full turn is 4096 counts and angle zero sits at 2048, so a quarter turn gives 3072. The
  // rounding comes before the cast because the cast alone would truncate and could land one count
  // away from the expected goal.
  return static_cast<int>(std::round(angle * 4096 / (2 * std::numbers::pi) + 2048));
}

// The writes to one start register, in order.
std::vector<RecordedSyncWrite> writes_at(const FeetechEmulator& emulator, std::uint8_t start) {
  std::vector<RecordedSyncWrite> found;
  for (const auto& write : emulator.sync_writes()) {
    if (write.start == start) found.push_back(write);
  }
  return found;
}

// One value for every servo of a Sync Write, or nullopt when they differ.
std::optional<Bytes> common_row(const RecordedSyncWrite& write) {
  // The size check comes first so that front() is never reached on an empty write, and so that a
  // write that skips a servo also yields nullopt. Comparing nullopt with any Bytes is unequal, so
  // callers can put the result straight into EXPECT_EQ.
  if (write.rows.size() != io::JOINT_COUNT) return std::nullopt;
  for (const auto& [id, data] : write.rows) {
    if (data != write.rows.front().second) return std::nullopt;
  }
  return write.rows.front().second;
}

// Every servo's goal position from one goal Sync Write, as counts.
std::vector<int> goal_counts(const RecordedSyncWrite& write) {
  std::vector<int> counts;
  for (const auto& [id, data] : write.rows) {
    // Each servo's row is six bytes: the goal position, low byte first, and then four bytes that
    // must stay zero.
    EXPECT_EQ(data.size(), 6u);
    EXPECT_EQ(Bytes(data.begin() + 2, data.end()), Bytes(4, 0)) << "goal time and speed";
    const int word = data[0] | (data[1] << 8);
    // Bit 15 is the sign and the lower 15 bits are the magnitude, not two's complement: 0x8005
    // reads as -5, while 0x0844 reads as 2116.
    counts.push_back(word & 0x8000 ? -(word & 0x7FFF) : word);
  }
  return counts;
}

// A bus whose IMU has converged, ready for torque.
struct ArmedRig : Rig {
  using Rig::Rig;
  // Convergence has to come first, since the bus refuses torque-on without a fresh converged IMU.
  // A failing ASSERT returns from this helper only, so the calling test carries on and reports its
  // own failures as well.
  void torque_on() {
    converge();
    auto on = bus.set_torque(true);
    ASSERT_TRUE(on) << on.error().text();
  }
  // A Sync Write has no reply: a read after it is what shows that the
  // emulator has seen it.
  std::vector<RecordedSyncWrite> sync_writes() {
    cycle();
    return emulator.sync_writes();
  }
  // Needs at least one goal write in the log, because back() on an empty vector is undefined. A
  // successful torque-on provides one: the hold targets.
  std::vector<int> last_goals() {
    cycle();
    return goal_counts(writes_at(emulator, GOAL_REGISTER).back());
  }
  // The total includes the hold targets that torque-on writes, so a count of 1 after arming means
  // that write_targets has sent nothing.
  std::size_t goal_writes() {
    cycle();
    return writes_at(emulator, GOAL_REGISTER).size();
  }
};

// --- goals ---

TEST(FeetechGoals, NothingIsSentBeforeTorqueIsConfirmedOn) {
  ArmedRig rig;
  io::Joints targets = deployment::DEFAULT_HOME;
  EXPECT_TRUE(rig.bus.write_targets(targets));  // not even a sample yet
  rig.converge();
  // With torque on, a NaN is refused with an error. Success here shows that the torque state is
  // looked at before the values, and that a dropped write is not reported as a failure.
  targets[4] = kNaN;
  EXPECT_TRUE(rig.bus.write_targets(targets));
  EXPECT_TRUE(rig.sync_writes().empty());
}

TEST(FeetechGoals, ANonFiniteTargetRefusesTheWholeWrite) {
  ArmedRig rig;
  rig.torque_on();
  const std::size_t before = rig.sync_writes().size();
  for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
    io::Joints targets = deployment::DEFAULT_HOME;
    // The bad value sits in the last joint, so the fourteen before it are all valid. The unchanged
    // write count below shows that none of them is sent ahead of the refusal.
    targets[14] = bad;
    auto written = rig.bus.write_targets(targets);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "bus transaction failed: Feetech target must be finite");
  }
  EXPECT_EQ(rig.sync_writes().size(), before);
  EXPECT_EQ(rig.bus.command_clamps_total(), 0u);
}

TEST(FeetechGoals, ClampsIntoTheLimitsAndHoldsStaleJoints) {
  ArmedRig rig;
  rig.torque_on();
  io::Joints targets = deployment::DEFAULT_HOME;
  targets[0] += 2.0;   // a radian past its upper limit
  targets[10] -= 1.5;  // past its lower limit
  // A quarter radian stays inside the limits, so this target must come out unchanged and must not
  // add to the clamp count.
  targets[2] += 0.25;
  ASSERT_TRUE(rig.bus.write_targets(targets));
  std::vector<int> counts = rig.last_goals();
  EXPECT_EQ(counts[0], count_of(deployment::DEFAULT_HOME[0] + 1.0));
  EXPECT_EQ(counts[10], count_of(deployment::DEFAULT_HOME[10] - 1.0));
  EXPECT_EQ(counts[2], count_of(targets[2]));
  // One clamp for joint 0 at its upper limit and one for joint 10 at its lower limit. The counter
  // is a running total, so later checks compare against 2.
  EXPECT_EQ(rig.bus.command_clamps_total(), 2u);

  // Joint 6 (ID 6) stops answering; past three misses it is held where it
  // was last seen whatever the target says.
  rig.emulator.set_silent(6, true);
  // Three misses are still tolerated; the fourth makes the joint stale.
  for (int miss = 0; miss < 4; ++miss) rig.cycle();
  ASSERT_TRUE(rig.bus.stale_joints()[5]);
  targets = deployment::DEFAULT_HOME;
  ASSERT_TRUE(rig.bus.write_targets(targets));
  counts = rig.last_goals();
  // The emulator places ID n at 2048 + 10 * n, so ID 6 is held at 2108 rather than at the home
  // angle requested. Its neighbour at index 4 still follows its target.
  EXPECT_EQ(counts[5], 2048 + 10 * 6);
  EXPECT_EQ(counts[4], count_of(targets[4]));
  // Holding a stale joint replaces its target but is not counted as a clamp.
  EXPECT_EQ(rig.bus.command_clamps_total(), 2u);
}

TEST(FeetechGoals, AFailedWriteCountsNoClamps) {
  ArmedRig rig;
  rig.torque_on();
  // The line goes down after the next telemetry read.
  FeetechEmulator& emulator = rig.emulator;
  // Register 56 starts the telemetry read. The hang-up takes effect after that answer, so the
  // cycle gets its data and the goal write is the first thing to meet the dead line.
  emulator.set_on_request([&emulator](const FeetechRequest& request) {
    if (request.params.front() == 56) emulator.hang_up_after_answer();
  });
  rig.cycle();
  io::Joints targets = deployment::DEFAULT_HOME;
  targets[0] += 2.0;
  EXPECT_FALSE(rig.bus.write_targets(targets));
  // Joint 0 was past its limit, so a clamp was worked out, but the total only grows once the write
  // has gone through.
  EXPECT_EQ(rig.bus.command_clamps_total(), 0u);
}

// --- torque on: what must hold before anything is written ---

TEST(FeetechTorque, OnRefusesBeforeWritingAnything) {
  // The setups are plain function pointers, so their lambdas cannot capture; everything they need
  // comes through the rig.
  struct Case {
    const char* name;
    void (*setup)(Rig&);
    FeetechCalibration calibration;
    std::string error;
  };
  FeetechCalibration not_commissioned = fixtures::commissioned();
  not_commissioned.motion_enabled = false;
  const std::string stale_sample =
      "bus transaction failed: Feetech motion requires a complete sample no older than 100 ms";
  const Case cases[] = {
      {"no sample yet", [](Rig&) {}, fixtures::commissioned(), stale_sample},
      {"sample 101 ms old",
       [](Rig& rig) {
         rig.converge();
         // One millisecond beyond the 100 ms limit, with an otherwise complete sample and a
         // converged IMU, so that age is the only possible reason for the refusal.
         rig.emulator.advance_clock(milliseconds(101));
       },
       fixtures::commissioned(), stale_sample},
      {"last sample partial",
       [](Rig& rig) {
         rig.converge();
         rig.emulator.set_silent(9, true);
         rig.cycle();
         // ID 9 answers again before torque-on is tried. The refusal therefore rests on what the
         // last sample lacked, not on whether the servo can be reached now.
         rig.emulator.set_silent(9, false);
       },
       fixtures::commissioned(), stale_sample},
      {"a joint missed after the last sample",
       [](Rig& rig) {
         rig.converge();
         // The cycle fails on an IMU that is not ready, after ID 9 missed.
         rig.emulator.set_silent(9, true);
         // The failed cycle delivers no new sample, so the complete one from converge() is still
         // the latest. The miss seen during that cycle must nevertheless disqualify it.
         rig.emulator.set_registers(FeetechEmulator::IMU_ID, 69, Bytes{0x01});
         (void)rig.failing_cycle();
         rig.emulator.set_silent(9, false);
         rig.emulator.set_registers(FeetechEmulator::IMU_ID, 69, Bytes{0x00});
       },
       fixtures::commissioned(), stale_sample},
      {"IMU not converged", [](Rig& rig) { rig.cycle(); }, fixtures::commissioned(),
       "bus transaction failed: Feetech torque-on requires a fresh converged IMU"},
      {"commissioning incomplete", [](Rig& rig) { rig.converge(); }, not_commissioned,
       "bus transaction failed: Feetech motion_enabled is false; complete commissioning first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.calibration);
    c.setup(rig);
    // Counted after the setup has run its own cycles. Comparing all requests, not only Sync
    // Writes, shows that the refusal does not even read from the servos.
    const std::uint64_t requests = rig.emulator.requests();
    auto on = rig.bus.set_torque(true);
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().text(), c.error);
    EXPECT_EQ(rig.emulator.requests(), requests) << "nothing may reach the bus";
    EXPECT_TRUE(rig.emulator.sync_writes().empty());
  }
}

TEST(FeetechTorque, OnFromOffArmsTheGainsHoldsInPlaceAndConfirms) {
  ArmedRig rig;
  rig.converge();
  // A new bus does not know its torque state. The cut makes it a confirmed off, which is the
  // starting point this test is about, and it accounts for the first write to register 40 in the
  // list below.
  ASSERT_TRUE(rig.bus.cut_torque_and_check_imu());
  zorl::log::Capture log;
  auto on = rig.bus.set_torque(true);
  ASSERT_TRUE(on) << on.error().text();

  // In this order: temporary P, D = 0, torque limit 1000, hold targets, torque.
  std::vector<std::uint8_t> starts;
  for (const auto& write : rig.emulator.sync_writes()) starts.push_back(write.start);
  // The order matters: gains and limit are in place before the servos get torque, and the hold
  // targets come before the switch so that no servo starts toward an older goal.
  EXPECT_EQ(starts, (Bytes{40, 50, 51, 48, 42, 40}));
  const auto writes = rig.emulator.sync_writes();
  EXPECT_EQ(common_row(writes[1]), Bytes{5});  // the deployment's P before it is installed
  EXPECT_EQ(common_row(writes[2]), Bytes{0});
  // Low byte first: 0x03E8 is 1000.
  EXPECT_EQ(common_row(writes[3]), (Bytes{0xE8, 0x03}));
  std::vector<int> held;
  // The hold target is each servo's own measured position, for example 2118 for ID 7, so switching
  // on asks for no movement.
  for (std::uint8_t id = 1; id <= 15; ++id) held.push_back(2048 + 10 * id);
  EXPECT_EQ(goal_counts(writes[4]), held);
  EXPECT_EQ(common_row(writes[5]), Bytes{1});
  for (const auto& write : writes) EXPECT_NE(write.start, 41) << "acceleration is never written";
  // Two adjacent registers in one read: P at 50 is now 5 and D at 51 is 0. This looks at what the
  // servo holds, not just at what was sent.
  EXPECT_EQ(rig.emulator.registers(7, 50, 2), (Bytes{5, 0}));
  EXPECT_EQ(log.with_message("ZO1910 temporary P confirmed from model contract; RAM D=0 and "
                             "limit=1000 written; acceleration preserved")
                .size(),
            1u);

  EXPECT_EQ(rig.bus.torque(), true);
  EXPECT_EQ(rig.bus.status_flags()->torque, true);
  const auto snapshot = *rig.bus.feetech_snapshot();
  EXPECT_TRUE(snapshot.torque_enabled);
  EXPECT_EQ(snapshot.torque_state_confirmed, true);
  EXPECT_TRUE(snapshot.temporary_gains_applied);
  EXPECT_TRUE(snapshot.restore_pending);
  const auto& registers = *snapshot.zo1910.registers_before_arm;
  ASSERT_EQ(registers.size(), 15u);
  // Index 2 is ID 3. The record is taken before arming, so its temporary P still reads 32 although
  // the servo holds 5 by now.
  EXPECT_EQ(registers[2], (zo1910::RegistersBeforeArm{.name = "left_hip_pitch",
                                                      .id = 3,
                                                      .mode = 0,
                                                      .eeprom_pdi = {32, 32, 0},
                                                      .temporary_pdi = {32, 32, 0},
                                                      .acceleration_raw = 20,
                                                      .goal_current_raw = 0,
                                                      .goal_speed_raw = 0}));

  // Relaxing confirms off and gives every servo its own P back.
  ASSERT_TRUE(rig.bus.set_torque(false));
  EXPECT_EQ(rig.emulator.registers(7, 40, 1), Bytes{0});
  EXPECT_EQ(rig.emulator.registers(7, 50, 1), Bytes{32});
  const auto relaxed = *rig.bus.feetech_snapshot();
  EXPECT_FALSE(relaxed.torque_enabled);
  EXPECT_EQ(relaxed.torque_state_confirmed, false);
  EXPECT_FALSE(relaxed.temporary_gains_applied);
  EXPECT_FALSE(relaxed.restore_pending);
  // Relaxing restores the servos but keeps the record of what was found before arming.
  EXPECT_EQ(*relaxed.zo1910.registers_before_arm, registers);
}

TEST(FeetechTorque, ArmsWithTheDeploymentsPOnceInstalled) {
  deployment::HomeAndGains cells;
  ASSERT_TRUE(cells.install(deployment::DEFAULT_HOME, 9));
  // The lambda refers to `cells`, which is declared before the rig and so outlives it. The P is
  // fetched through this callback, and the installed 9 takes the place of the 5 seen without one.
  ArmedRig rig(fixtures::commissioned(), [&cells] { return cells.firmware_p(); });
  rig.torque_on();
  EXPECT_EQ(common_row(writes_at(rig.emulator, 50).front()), Bytes{9});
  EXPECT_EQ(rig.emulator.registers(15, 50, 1), Bytes{9});
}

TEST(FeetechTorque, ASecondTorqueOnLeavesTheGainsAlone) {
  ArmedRig rig;
  rig.torque_on();
  // Marks where the second torque-on begins in the log, so the gain writes of the first one are
  // left out of the check.
  const std::size_t seen = rig.emulator.request_log().size();
  ASSERT_TRUE(rig.bus.set_torque(true));
  const auto log = rig.emulator.request_log();
  for (std::size_t i = seen; i < log.size(); ++i) {
    const std::uint8_t start = log[i].params.front();
    // A repeated torque-on may read telemetry (56), refresh the hold targets (42) and write or
    // read back the switch (40). Touching P, D or the torque limit, at 50, 51 and 48, would fail
    // here.
    EXPECT_TRUE(start == 56 || start == 42 || start == 40) << "register " << int{start};
  }
}

TEST(FeetechTorque, AServoThatStaysOffIsRolledBackToAConfirmedOff) {
  ArmedRig rig;
  rig.converge();
  ASSERT_TRUE(rig.bus.cut_torque_and_check_imu());
  // Writes to ID 3's torque register no longer change it, so it keeps the 0 from the cut and the
  // readback after torque-on disagrees with the 1 that was sent.
  rig.emulator.set_stuck(3, 40, true);
  auto on = rig.bus.set_torque(true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().text(), "bus transaction failed: ID 3 torque state 1 not confirmed");
  const auto torque = writes_at(rig.emulator, 40);
  ASSERT_EQ(torque.size(), 3u);  // the cut, the switch, the rollback
  EXPECT_EQ(common_row(torque.back()), Bytes{0});
  // ID 8 did accept the switch on, so its 0 comes from the rollback and not from a switch that
  // never happened.
  EXPECT_EQ(rig.emulator.registers(8, 40, 1), Bytes{0});
  EXPECT_EQ(rig.bus.torque(), false);
  EXPECT_EQ(rig.bus.feetech_snapshot()->torque_state_confirmed, false);
  // With torque confirmed off again, the write is dropped and still reports success. The one goal
  // write counted next was sent while arming.
  EXPECT_TRUE(rig.bus.write_targets(deployment::DEFAULT_HOME));
  EXPECT_EQ(rig.goal_writes(), 1u) << "only the hold target";
}

// In a Sync Write (0x83) the parameters are the start register, the data length, and then an ID
// followed by its data. Index 3 is thus the first servo's value, which is enough because the bus
// sends the same state to all of them.
bool writes_torque(const FeetechRequest& request, std::uint8_t state) {
  return request.instruction == 0x83 && request.params[0] == 40 && request.params[3] == state;
}

TEST(FeetechTorque, AFailedRollbackLeavesTheStateUndetermined) {
  struct Case {
    const char* name;
    // What goes wrong once torque-on has been written.
    void (*fault)(FeetechEmulator&, const FeetechRequest&);
    std::string error;
  };
  const Case cases[] = {
      {"rollback write",
       [](FeetechEmulator& emulator, const FeetechRequest& request) {
         // The readback of the switch still gets its answer, which exposes ID 3, and then the line
         // closes. The rollback write that follows therefore fails with an input/output error.
         if (request.params[0] == 40) emulator.hang_up_after_answer();  // the readback
       },
       "bus transaction failed: ID 3 torque state 1 not confirmed; rollback torque-off also "
       "failed: Input/output error"},
      {"rollback readback",
       [](FeetechEmulator& emulator, const FeetechRequest& request) {
         // The rollback is sent, but ID 3 no longer answers its readback. The other 14 servos
         // reply with 7 bytes each, which gives the 98 received bytes in the expected error.
         if (writes_torque(request, 0)) emulator.set_silent(3, true);
       },
       "bus transaction failed: ID 3 torque state 1 not confirmed; torque readback at register "
       "40: Feetech Sync Read timeout; missing IDs [3]; request_sent=true, rx_bytes=98, "
       "elapsed_us=20000, bad_checksums=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArmedRig rig;
    rig.converge();
    ASSERT_TRUE(rig.bus.cut_torque_and_check_imu());
    rig.emulator.set_stuck(3, 40, true);
    FeetechEmulator& emulator = rig.emulator;
    emulator.set_on_request(
        [&emulator, fault = c.fault, on = false](const FeetechRequest& r) mutable {
          // The flag is tested before it is updated, so the fault starts with the request after
          // the torque-on write. In the other order, the first case would act on that write
          // itself, as it also starts at register 40.
          if (on) fault(emulator, r);
          on = on || writes_torque(r, 1);
        });
    auto result = rig.bus.set_torque(true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    // Neither on nor off could be confirmed, so the bus reports no state rather than the last one
    // it knew or asked for.
    EXPECT_EQ(rig.bus.torque(), std::nullopt);
    EXPECT_EQ(rig.bus.status_flags()->torque, std::nullopt);
    EXPECT_EQ(rig.bus.feetech_snapshot()->torque_state_confirmed, std::nullopt);
  }
}

TEST(FeetechTorque, OnlyASwitchFromOffIsRolledBack) {
  // Built with torque undetermined: a failed switch on stays undetermined.
  ArmedRig rig;
  rig.converge();
  rig.emulator.set_stuck(3, 40, true);
  auto on = rig.bus.set_torque(true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().text(), "bus transaction failed: ID 3 torque state 1 not confirmed");
  // Only the attempt to switch on. There was no confirmed off to go back to, so no rollback is
  // sent.
  EXPECT_EQ(writes_at(rig.emulator, 40).size(), 1u);
  EXPECT_EQ(rig.bus.torque(), std::nullopt);

  // A failed switch off from on stays undetermined too.
  rig.emulator.set_stuck(3, 40, false);
  rig.torque_on();
  rig.emulator.set_stuck(3, 40, true);
  auto off = rig.bus.set_torque(false);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().text(), "bus transaction failed: ID 3 torque state 0 not confirmed");
  EXPECT_EQ(rig.bus.torque(), std::nullopt);
  EXPECT_TRUE(rig.bus.write_targets(deployment::DEFAULT_HOME));
  // One hold write came from the failed switch on and one from the later successful torque_on().
  // The write_targets call just above added none.
  EXPECT_EQ(rig.goal_writes(), 2u) << "no goal once undetermined";
}

TEST(FeetechTorque, RelaxStartsTheVelocityAlignmentAfresh) {
  ArmedRig rig;
  rig.torque_on();
  // The third argument is the raw velocity. While cycles follow each other, velocities are
  // reported one cycle late, so this 30 would appear in the next one.
  rig.emulator.set_servo_status(4, 2048, 30, 74, 32);
  rig.cycle();  // reports the previous cycle's 0
  ASSERT_TRUE(rig.bus.set_torque(false));
  rig.emulator.set_servo_status(4, 2048, 50, 74, 32);
  // The first cycle after a relax has no earlier velocity to hand out and reports its own: 50
  // counts, about 3.83 rad/s. Without the fresh start the old 30 would surface here.
  EXPECT_DOUBLE_EQ(rig.cycle().velocities[3], 50 * 0.07669903939428206);
}

// --- ZO1910 gains ---

TEST(FeetechGains, TorqueFoundOnOnlyVerifiesTheExistingP) {
  struct Case {
    std::uint8_t p_of_id4;
    std::string error;  // empty: armed
  };
  const Case cases[] = {
      {5, ""},
      {7, "bus transaction failed: ID 4: temporary P readback mismatch; torque-on refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.p_of_id4});
    ArmedRig rig;
    for (std::uint8_t id = 1; id <= 15; ++id) {
      // Every servo already has torque when the bus first looks, and no cut comes before, so
      // torque-on must work with servos that may be carrying load.
      rig.emulator.set_registers(id, 40, Bytes{1});
      rig.emulator.set_registers(id, 50, Bytes{id == 4 ? c.p_of_id4 : std::uint8_t{5}});
    }
    rig.converge();
    zorl::log::Capture log;
    auto on = rig.bus.set_torque(true);
    EXPECT_TRUE(writes_at(rig.emulator, 50).empty()) << "P is never changed under torque";
    if (!c.error.empty()) {
      ASSERT_FALSE(on);
      EXPECT_EQ(on.error().text(), c.error);
      // The mismatch is found before the first write, so D and the torque limit are left alone
      // too.
      EXPECT_TRUE(rig.emulator.sync_writes().empty());
      continue;
    }
    ASSERT_TRUE(on) << on.error().text();
    EXPECT_EQ(log.with_message(
                     "ZO1910 existing P verified; RAM D=0 and limit=1000 written; torque preserved")
                  .size(),
              1u);
    EXPECT_EQ(common_row(writes_at(rig.emulator, 51).front()), Bytes{0});
    // The bus did not replace any P, so a relax has nothing to give back, even though the gains
    // count as applied.
    EXPECT_FALSE(rig.bus.feetech_snapshot()->restore_pending);
    EXPECT_TRUE(rig.bus.feetech_snapshot()->temporary_gains_applied);
  }
}

TEST(FeetechGains, AFailedRestoreIsPendingUntilARelaxRestoresIt) {
  ArmedRig rig;
  rig.converge();
  ASSERT_TRUE(rig.bus.cut_torque_and_check_imu());
  rig.torque_on();
  // Set only after arming, so ID 3 has already taken the temporary 5 and will refuse the 32 that
  // the relax tries to write back.
  rig.emulator.set_stuck(3, 50, true);  // keeps its temporary P

  zorl::log::Capture log;
  auto off = rig.bus.set_torque(false);
  ASSERT_TRUE(off) << off.error().text();  // torque is confirmed off all the same
  EXPECT_EQ(rig.bus.torque(), false);
  const auto warning = log.with_message(
      "ZO1910 gain restore after relax failed; torque-on refused until it succeeds");
  ASSERT_EQ(warning.size(), 1u);
  // Restoring goes through the same readback check as arming, so the logged text speaks of a
  // temporary P and of torque-on although a relax caused it.
  EXPECT_EQ(warning[0].field("error"),
            "bus transaction failed: ID 3: temporary P readback mismatch; torque-on refused");
  auto snapshot = *rig.bus.feetech_snapshot();
  EXPECT_TRUE(snapshot.restore_pending);
  EXPECT_FALSE(snapshot.temporary_gains_applied);
  EXPECT_EQ(snapshot.torque_state_confirmed, false);

  const std::size_t writes = rig.emulator.sync_writes().size();
  auto refused = rig.bus.set_torque(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "bus transaction failed: ZO1910 temporary gain restoration pending; relax first");
  // The refusal comes before any write. Arming now would record or replace gains while ID 3 still
  // holds the temporary P.
  EXPECT_EQ(rig.emulator.sync_writes().size(), writes);

  rig.emulator.set_stuck(3, 50, false);
  // Torque is already off, yet a second relax is not a no-op: it tries the pending restore again,
  // and its success clears the way for torque_on() below.
  ASSERT_TRUE(rig.bus.set_torque(false));
  EXPECT_FALSE(rig.bus.feetech_snapshot()->restore_pending);
  EXPECT_EQ(rig.emulator.registers(3, 50, 1), Bytes{32});
  rig.torque_on();
}

TEST(FeetechGains, AFailedTemporaryWriteAlsoNeedsARelax) {
  ArmedRig rig;
  rig.converge();
  ASSERT_TRUE(rig.bus.cut_torque_and_check_imu());
  rig.emulator.set_stuck(6, 50, true);
  auto on = rig.bus.set_torque(true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().text(),
            "bus transaction failed: ID 6: temporary P readback mismatch; torque-on refused");
  // The P readback fails before the hold targets are written, so neither goals nor the switch to
  // on are reached.
  EXPECT_TRUE(writes_at(rig.emulator, 42).empty());
  // The other servos took the temporary P before ID 6 was found wrong, so a failed arm leaves as
  // much to restore as a successful one.
  EXPECT_TRUE(rig.bus.feetech_snapshot()->restore_pending);
  EXPECT_THAT(rig.bus.set_torque(true).error().text(), HasSubstr("relax first"));

  rig.emulator.set_stuck(6, 50, false);
  ASSERT_TRUE(rig.bus.set_torque(false));
  EXPECT_EQ(rig.emulator.registers(1, 50, 1), Bytes{32});
  rig.torque_on();
}

// --- bring-up and the requests the bus does not serve ---

TEST(FeetechImuCheck, CutsTorqueThenChecksTheBoardsFirmware) {
  Rig rig;
  rig.emulator.set_registers(kFirstId, 40, Bytes{1});
  ASSERT_TRUE(rig.bus.cut_torque_and_check_imu());
  EXPECT_EQ(rig.bus.torque(), false);
  EXPECT_EQ(rig.emulator.registers(kFirstId, 40, 1), Bytes{0});

  // Only the last byte differs from the expected firmware bytes: f1 instead of f2.
  rig.emulator.set_registers(FeetechEmulator::IMU_ID, 0, Bytes{0x06, 0x00, 0x00, 0x00, 0xF1});
  auto checked = rig.bus.cut_torque_and_check_imu();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(),
            "bus transaction failed: ID 200 requires FT6 firmware (06 00 00 00 f2); flash FT6 "
            "before enabling IMU");
  EXPECT_EQ(rig.bus.torque(), false);  // the cut itself was confirmed

  rig.emulator.set_stuck(kFirstId, 40, true);
  // A stuck register ignores writes from the bus but can still be set directly, which leaves ID 1
  // on and impossible to switch off. The firmware bytes are still wrong, so the torque error shows
  // that the cut is confirmed before the board is checked.
  rig.emulator.set_registers(kFirstId, 40, Bytes{1});
  EXPECT_EQ(rig.bus.cut_torque_and_check_imu().error().text(),
            "bus transaction failed: ID 1 torque state 0 not confirmed");
  EXPECT_EQ(rig.bus.torque(), std::nullopt);
}

TEST(FeetechBody, RebootAndGainRequestsNeverReachTheBus) {
  Rig rig;
  zorl::log::Capture log;
  // The first servo, the last servo and the IMU board: the refusal does not depend on the ID.
  for (std::uint8_t id : {std::uint8_t{1}, std::uint8_t{15}, std::uint8_t{200}}) {
    EXPECT_EQ(rig.bus.reboot_servo(id).error().text(),
              "bus transaction failed: ZO1910 reboot is not supported by this native backend");
  }
  // Gain requests report success although nothing is written, so a caller that sends them
  // routinely does not fail. Two different values still give a single warning.
  EXPECT_TRUE(rig.bus.set_position_gain(800));
  EXPECT_TRUE(rig.bus.set_position_gain(400));
  EXPECT_EQ(rig.emulator.requests(), 0u);
  const auto warnings =
      log.with_message("Feetech retains native servo gains; XL330 gain requests are not written");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "zorl_control::feetech");
  EXPECT_EQ(warnings[0].level, zorl::log::Level::warn);

  // The warning is the bus's own: a second bus warns again.
  Rig other;
  EXPECT_TRUE(other.bus.set_position_gain(800));
  // The log capture is shared by both buses, so the total of 2 is one warning from each.
  EXPECT_EQ(log.with_message("Feetech retains native servo gains; XL330 gain requests are not "
                             "written")
                .size(),
            2u);

  EXPECT_FALSE(rig.bus.reports_effort());
  EXPECT_TRUE(rig.bus.reports_velocity());
  // The hardware body holding this bus answers as the bus does.
  io::ServoBodyOf<FeetechBus, bus::DynamixelBus> body(std::move(other.bus));
  EXPECT_FALSE(body.reports_effort());
  EXPECT_TRUE(body.feetech_snapshot());
  EXPECT_TRUE(body.status_flags());
  EXPECT_EQ(body.reboot_servo(3).error(),
            io::BusError::bus("ZO1910 reboot is not supported by this native backend"));
}

TEST(Zo1910Position, EncodesSignMagnitudeWithinFifteenBits) {
  struct Case {
    std::int32_t count;
    std::optional<std::uint16_t> word;
  };
  // The sign goes into bit 15 over the plain magnitude, so -5 becomes 0x8000 | 5. Only 15 bits are
  // left for the magnitude, which is why -32768 is refused although a two's complement 16-bit word
  // could hold it.
  const Case cases[] = {{-5, 0x8005},          {5, 0x0005},      {0, 0x0000},
                        {32767, 0x7FFF},       {-32767, 0xFFFF}, {32768, std::nullopt},
                        {-32768, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    auto word = zo1910::encode_signed_position(c.count);
    if (c.word) {
      ASSERT_TRUE(word);
      EXPECT_EQ(*word, *c.word);
    } else {
      ASSERT_FALSE(word);
      EXPECT_EQ(word.error().text(),
                "bus transaction failed: ZO1910 native position outside signed 15-bit range");
    }
  }
}

}  // namespace
}  // namespace zorl_control::feetech
