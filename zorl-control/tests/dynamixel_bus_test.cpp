// The Dynamixel XL330 bus against an emulated bus on a pseudo-terminal.
#include "zorl_control/body/dynamixel/dynamixel_bus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "testing/dynamixel_emulator.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/fake_body.hpp"
#include "zorl_control/body/servo_body.hpp"

namespace zorl_control::bus {
namespace {

using std::chrono::milliseconds;
using testing::DynamixelEmulator;
using Request = DynamixelEmulator::Request;

// Checked at compile time: the bus meets the RobotIo requirements both on its own and inside the
// body that can hold either kind.
static_assert(io::RobotIo<DynamixelBus>);
static_assert(io::RobotIo<io::ServoBodyOf<io::FakeBody, DynamixelBus>>);

constexpr std::uint8_t PING = 0x01, WRITE = 0x03, REBOOT = 0x08, SYNC_WRITE = 0x83;
constexpr double PI = std::numbers::pi;

// Long enough that a loaded test machine never passes for a silent servo.
constexpr zorl::Duration TIMEOUT = milliseconds(250);

// Sleeps are recorded, not slept: the waits are part of what is checked.
struct Fixture {
  // The sleep function captures this, so a Fixture must stay where it was built for as long as its
  // bus is in use. A constructor cannot use the fatal assertions, so a failed open throws and ends
  // the test.
  explicit Fixture(bool fast_sync_read = false) {
    auto opened = DynamixelBus::open(
        emulator.path(), fast_sync_read, [this](zorl::Duration d) { sleeps.push_back(d); },
        TIMEOUT);
    if (!opened) throw std::runtime_error(opened.error().text());
    bus.emplace(std::move(*opened));
  }

  // Sync writes have no reply: a transaction after them shows they were heard.
  void wait_until_heard() {
    // The read goes out after the writes on the same line, so its reply means the emulator has
    // already taken them in. Without this, a test could look at the requests before the last write
    // has arrived.
    if (!bus->read_present_positions()) ADD_FAILURE() << "no reply after the writes";
  }

  // Keeps the order in which the requests arrived, which several tests compare.
  std::vector<Request> requests_of(std::uint8_t instruction) const {
    std::vector<Request> out;
    for (const Request& r : emulator.requests()) {
      if (r.instruction == instruction) out.push_back(r);
    }
    return out;
  }

  // Declared before the bus, so it exists when the port is opened and outlives the bus when the
  // fixture is destroyed.
  DynamixelEmulator emulator;
  std::vector<zorl::Duration> sleeps;
  std::optional<DynamixelBus> bus;
};

std::string text(const io::BusError& e) {
  return e.text();
}

// One turn is 4096 steps with zero at 2048. For -PI - 0.01 the result is about -6.5 steps, which
// truncates to -6, while -PI - 0.001 gives about -0.65 and becomes 0.
TEST(DynamixelConversions, PositionsAndGoals) {
  EXPECT_DOUBLE_EQ(dynamixel_position_rad(2048), 0.0);
  EXPECT_DOUBLE_EQ(dynamixel_position_rad(0), -PI);
  EXPECT_DOUBLE_EQ(dynamixel_position_rad(4096), PI);
  struct Case {
    double rad;
    // Empty means the angle has no goal at all. Infinity falls here, while a finite value that is
    // too large saturates.
    std::optional<std::int32_t> raw;
  };
  const Case cases[] = {
      {0.0, 2048},
      {-PI, 0},
      {-0.0001, 2047},   // truncated, not rounded
      {-PI - 0.001, 0},  // toward zero from below too
      {-PI - 0.01, -6},
      {1e300, INT32_MAX},  // saturated: the conversion would be undefined
      {-1e300, INT32_MIN},
      {std::nan(""), std::nullopt},
      {INFINITY, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rad);
    EXPECT_EQ(dynamixel_goal_raw(c.rad), c.raw);
  }
}

TEST(DynamixelOpen, FailuresArePortErrors) {
  DynamixelEmulator emulator;
  // Opened without a sleep function or a time-out, unlike the fixture, so the defaults apply. That
  // is why the last message speaks of 30 ms.
  auto first = DynamixelBus::open(emulator.path(), false);
  ASSERT_TRUE(first) << text(first.error());
  EXPECT_EQ(emulator.host_baud(), 1'000'000u);
  // The first bus is still alive and holds the lock on the port, so the second open must fail.
  auto second = DynamixelBus::open(emulator.path(), false);
  ASSERT_FALSE(second);
  EXPECT_EQ(text(second.error()),
            "serial port " + emulator.path() + ": Unable to acquire exclusive lock on serial port");
  auto missing = DynamixelBus::open("/nonexistent/ttyS2", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), io::BusError::port("/nonexistent/ttyS2", "No such file or directory"));
  EXPECT_TRUE(emulator.requests().empty());  // opening sends nothing
  auto silent = first->reboot_servo(99);     // the robot's own time-out
  ASSERT_FALSE(silent);
  EXPECT_EQ(text(silent.error()),
            "bus transaction failed: reboot 99: no reply from id 99 within 30 ms");
}

TEST(DynamixelOpen, AFailedBaudSwitchLeavesNoPort) {
  Fixture f;
  auto switched = f.bus->set_baud(12'345);
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error(), io::BusError::port(f.emulator.path(), "unsupported baud rate 12345"));
  // After the failed switch the bus keeps no port to fall back on. Later calls report that it was
  // closed, with the same path as before.
  auto read = f.bus->read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            io::BusError::port(f.emulator.path(), "closed after a failed baud rate change"));
}

TEST(DynamixelRead, ConvertsEveryJointWithPlainAndFastSyncRead) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    Fixture f(fast);
    // left_hip_yaw (ID 20) at 2048, left_hip_roll (21) at 0, right_ankle (14) moving.
    f.emulator.set_value(21, 132, 4, 0);
    // The arguments are the servo ID, the register address, the size in bytes and the value.
    // Position 3072 is 1024 steps above the centre, a quarter turn, so PI / 2 is expected below.
    f.emulator.set_value(14, 132, 4, 3072);
    f.emulator.set_value(14, 128, 4, -100);
    f.emulator.set_value(14, 126, 2, -250);
    f.emulator.set_value(20, 126, 2, 40);
    auto frame = f.bus->read();
    ASSERT_TRUE(frame) << text(frame.error());
    EXPECT_DOUBLE_EQ(frame->positions[0], 0.0);
    EXPECT_DOUBLE_EQ(frame->positions[1], -PI);
    EXPECT_DOUBLE_EQ(frame->positions[14], PI / 2);
    EXPECT_DOUBLE_EQ(frame->velocities[14], -100 * 0.023980823922402087);
    EXPECT_DOUBLE_EQ(frame->velocities[0], 0.0);
    // The current loses its sign, -250 becoming 250, while the velocity above keeps it.
    EXPECT_EQ(frame->currents_ma[14], 250.0);  // magnitude
    EXPECT_EQ(frame->currents_ma[0], 40.0);
    const auto reads = f.emulator.requests();
    // One request covers the whole robot, in the fast form as well as the plain one.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].instruction, fast ? 0x8A : 0x82);
    // The start address 124 and the length 12 come first, each as two bytes with the low byte in
    // front. Then come ID 200 and the fifteen joints. This ID order is also the joint order of the
    // frame: index 0 is ID 20 and index 14 is ID 14.
    EXPECT_EQ(reads[0].params,
              (std::vector<std::uint8_t>{124, 0,  12, 0,  200, 20, 21, 22, 23, 24,
                                         30,  31, 32, 33, 34,  10, 11, 12, 13, 14}));
  }
}

// Sixteen blocks are the fifteen joints and ID 200. One missing block fails the whole read instead
// of giving a frame with a gap, and the next read must not be disturbed by what the failed one
// left behind.
TEST(DynamixelRead, MissingRepliesAreShortReads) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    Fixture f(fast);
    f.emulator.set_silent(33, true);
    auto frame = f.bus->read();
    ASSERT_FALSE(frame);
    EXPECT_EQ(text(frame.error()), "sync_read blocks: expected 16, got 15");
    f.emulator.set_silent(33, false);
    EXPECT_TRUE(f.bus->read());  // usable again
  }
}

TEST(DynamixelRead, ADeviceErrorFailsTheRead) {
  Fixture f;
  f.emulator.set_error(12, 0x01);
  auto frame = f.bus->read();
  ASSERT_FALSE(frame);
  EXPECT_EQ(text(frame.error()),
            "bus transaction failed: combined imu+motor sync_read: id 12 answered with a result "
            "fail (0x01)");
  f.emulator.set_error(12, 0x80);  // the alert bit alone is no failure
  EXPECT_TRUE(f.bus->read());
}

TEST(DynamixelImu, AFrozenBlockWarnsAt25AndEvery500) {
  Fixture f;
  f.emulator.set_imu_payload({1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0});
  zorl::log::Capture capture(zorl::log::Level::warn);
  const std::string frozen_at_25 =
      "imu board has returned the same sample 25 reads running — orientation is frozen";
  // The first read has nothing to be compared with, so 26 reads give 25 repeats.
  for (int i = 0; i < 26; ++i) ASSERT_TRUE(f.bus->read());
  // The first count is the total of repeated samples, the second the current run. They are equal
  // until a new sample arrives.
  EXPECT_EQ(f.bus->imu_stale_counts(), (io::ImuStaleCounts{25, 25}));
  auto warnings = capture.with_message(frozen_at_25);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "zorl_control::bus");
  EXPECT_EQ(warnings[0].field("consecutive"), "25");
  EXPECT_EQ(warnings[0].field("total"), "25");
  EXPECT_EQ(capture.records().size(), 1u);

  // Read 501 is repeat 500. The record count of 2 also shows that nothing was logged between the
  // two warnings.
  for (int i = 26; i < 501; ++i) ASSERT_TRUE(f.bus->read());
  EXPECT_EQ(capture.records().size(), 2u);
  EXPECT_EQ(capture
                .with_message("imu board has returned the same sample 500 reads running — "
                              "orientation is frozen")
                .size(),
            1u);

  // One changed byte makes the sample new. The run goes back to 0 while the total stays at 500,
  // and the next repeat gives 501 and 1.
  f.emulator.set_imu_payload({1, 0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(f.bus->read());
  EXPECT_EQ(f.bus->imu_stale_counts(), (io::ImuStaleCounts{500, 0}));
  ASSERT_TRUE(f.bus->read());
  EXPECT_EQ(f.bus->imu_stale_counts(), (io::ImuStaleCounts{501, 1}));
}

TEST(DynamixelImu, ConvergesAfter25Orientations) {
  Fixture f;
  // x = 0.5 as a half float (0x3800): a usable orientation every read.
  std::array<std::uint8_t, 12> payload{0, 0, 0, 0, 0, 0, 0x00, 0x38, 0, 0, 0, 0};
  for (int i = 0; i < 25; ++i) {
    payload[0] = static_cast<std::uint8_t>(i);  // a changing gyro keeps it fresh
    f.emulator.set_imu_payload(payload);
    ASSERT_TRUE(f.bus->read());
    // True from the 25th read, i = 24, and not one read sooner.
    EXPECT_EQ(f.bus->imu_converged(), i == 24) << i;
  }
  EXPECT_EQ(f.bus->imu_stale_counts(), (io::ImuStaleCounts{0, 0}));
}

TEST(DynamixelReadSlow, AveragesThePoweredServos) {
  Fixture f;
  // Voltages are in tenths of a volt, so 70 is 7.0 V.
  for (std::uint8_t id : DYNAMIXEL_JOINT_IDS) f.emulator.set_value(id, 144, 2, 70);
  f.emulator.set_value(10, 144, 2, 0);   // right_hip_yaw reports 0 V
  f.emulator.set_value(11, 144, 2, 84);  // right_hip_roll 8.4 V
  f.emulator.set_value(11, 146, 1, 51);
  auto slow = f.bus->read_slow();
  ASSERT_TRUE(slow) << text(slow.error());
  // The servo that reports 0 V is left out of both the sum and the count: (13 * 7.0 + 8.4) / 14 =
  // 7.1. Counting it would pull the mean down to about 6.6.
  EXPECT_NEAR(slow->volts, (13 * 7.0 + 8.4) / 14, 1e-12);
  EXPECT_EQ(slow->temps_c[11], 51.0);
  EXPECT_EQ(slow->temps_c[0], 35.0);

  // With every servo at 0 V there is nothing left to average, so the call fails and no mean is
  // formed from zero values.
  for (std::uint8_t id : DYNAMIXEL_JOINT_IDS) f.emulator.set_value(id, 144, 2, 0);
  slow = f.bus->read_slow();
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), io::BusError::short_read("input voltage", 15, 0));
  EXPECT_EQ(text(slow.error()), "input voltage: expected 15, got 0");

  // The voltages are still all 0 here, but the missing block is what gets reported, so the blocks
  // are counted before the voltages are looked at.
  f.emulator.set_silent(24, true);
  slow = f.bus->read_slow();
  ASSERT_FALSE(slow);
  EXPECT_EQ(text(slow.error()), "voltage+temperature blocks: expected 15, got 14");
}

// One failing servo must not keep the others from being switched. The failures are joined in table
// order into a single error.
TEST(DynamixelTorque, TriesEveryServoAndJoinsTheFailures) {
  Fixture f;
  f.emulator.set_silent(22, true);
  f.emulator.set_error(31, 0x04);
  auto on = f.bus->set_torque(true);
  ASSERT_FALSE(on);
  EXPECT_EQ(text(on.error()),
            "bus transaction failed: torque true on 22: no reply from id 22 within 250 ms; "
            "torque true on 31: id 31 answered with a data range error (0x04)");
  // Fifteen writes: the servos after 22 and 31 were still asked.
  EXPECT_EQ(f.requests_of(WRITE).size(), 15u);
  for (std::uint8_t id : DYNAMIXEL_JOINT_IDS) {
    // The silent servo and the one that answered with an error keep their old value 0; the others
    // have taken the 1.
    EXPECT_EQ(f.emulator.value(id, 64, 1), id == 22 || id == 31 ? 0 : 1) << int(id);
  }
  f.emulator.set_silent(22, false);
  f.emulator.set_error(31, 0);
  ASSERT_TRUE(f.bus->set_torque(false));
  EXPECT_EQ(f.emulator.value(20, 64, 1), 0);
}

TEST(DynamixelGain, WritesPIDPerJointAndStopsAtTheFirstFailure) {
  Fixture f;
  // Values other than zero, so that the zeros found below can only come from the writes.
  f.emulator.set_value(20, 82, 2, 7);
  f.emulator.set_value(20, 80, 2, 9);
  ASSERT_TRUE(f.bus->set_position_gain(850));
  const auto writes = f.requests_of(WRITE);
  // Three gains for each of fifteen joints, one joint finished before the next begins.
  ASSERT_EQ(writes.size(), 45u);
  const std::vector<std::uint8_t> first[] = {{84, 0, 0x52, 0x03}, {82, 0, 0, 0}, {80, 0, 0, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].id, 20);
    EXPECT_EQ(writes[i].params, first[i]);
  }
  EXPECT_EQ(writes[3].id, 21);
  EXPECT_EQ(f.emulator.value(20, 84, 2), 850);
  EXPECT_EQ(f.emulator.value(20, 82, 2), 0);
  EXPECT_EQ(f.emulator.value(20, 80, 2), 0);

  // Drops the 45 writes above so that only those of the failing call are counted.
  f.emulator.clear_requests();
  f.emulator.set_write_error(20, 82, 0x07);
  auto failed = f.bus->set_position_gain(600);
  ASSERT_FALSE(failed);
  EXPECT_EQ(text(failed.error()),
            "bus transaction failed: position_i_gain 0 on 20: id 20 answered with an access "
            "error (0x07)");
  EXPECT_EQ(f.requests_of(WRITE).size(), 2u);
  EXPECT_EQ(f.emulator.value(21, 84, 2), 850);  // the others untouched
}

TEST(DynamixelReboot, SendsTheInstructionToTheId) {
  Fixture f;
  ASSERT_TRUE(f.bus->reboot_servo(32));
  ASSERT_EQ(f.requests_of(REBOOT).size(), 1u);
  EXPECT_EQ(f.requests_of(REBOOT)[0].id, 32);
  auto silent = f.bus->reboot_servo(99);
  ASSERT_FALSE(silent);
  EXPECT_EQ(text(silent.error()),
            "bus transaction failed: reboot 99: no reply from id 99 within 250 ms");
}

TEST(DynamixelPing, ListsTheSilentJointsInTableOrder) {
  Fixture f;
  auto all = f.bus->ping_joints();
  ASSERT_TRUE(all) << text(all.error());
  EXPECT_TRUE(all->empty());
  f.emulator.set_silent(13, true);
  f.emulator.remove(22);
  auto missing = f.bus->ping_joints();
  ASSERT_TRUE(missing);
  // Table order, not ID order and not the order in which they went silent: 22 comes before 13. A
  // servo that does not answer and one that is not there look the same.
  EXPECT_EQ(*missing, (std::vector<std::uint8_t>{22, 13}));
  // ID 200 is on the same bus but is no joint, so it is not pinged.
  for (const Request& r : f.requests_of(PING)) EXPECT_NE(r.id, 200);
}

TEST(DynamixelRegisters, CorrectsWhatDiffersAndCountsIt) {
  Fixture f;
  zorl::log::Capture capture(zorl::log::Level::warn);
  auto none = f.bus->check_registers();
  ASSERT_TRUE(none) << text(none.error());
  EXPECT_EQ(*none, 0u);
  // Registers that already hold the wanted value are only read, never written again.
  EXPECT_TRUE(f.requests_of(WRITE).empty());

  f.emulator.set_value(23, 20, 4, 0);     // a knee without its offset
  f.emulator.set_value(24, 20, 4, -512);  // an ankle with one
  // The wanted offset depends on the joint: -512 for the knee, 0 for the ankle. The ankle's offset
  // is cleared, not merely accepted.
  for (auto [id, want] : {std::pair{23, -512}, std::pair{24, 0}}) {
    auto fixed = f.bus->check_servo_registers(static_cast<std::uint8_t>(id));
    ASSERT_TRUE(fixed) << text(fixed.error());
    EXPECT_EQ(*fixed, 1u);
    EXPECT_EQ(f.emulator.value(static_cast<std::uint8_t>(id), 20, 4), want);
  }
  const auto lines = capture.with_message("correcting motor register");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].field("id"), "23");
  EXPECT_EQ(lines[0].field("register"), "homing_offset");
  EXPECT_EQ(lines[0].field("got"), "0");
  EXPECT_EQ(lines[0].field("want"), "-512");
  // Each correction is followed by a wait of 20 ms, so two corrections give two waits.
  EXPECT_EQ(f.sleeps, (std::vector<zorl::Duration>{milliseconds(20), milliseconds(20)}));

  // Every register wrong on one servo: five corrections, in the fixed order.
  f.emulator.clear_requests();
  for (auto [address, value] :
       {std::pair{9, 250}, std::pair{8, 1}, std::pair{62, 140}, std::pair{63, 0}}) {
    f.emulator.set_value(12, static_cast<std::uint16_t>(address), 1, value);
  }
  f.emulator.set_value(12, 20, 4, 77);
  f.emulator.set_value(12, 8, 1, 3);  // still listening at 1,000,000: the test's own line
  auto fixed = f.bus->check_registers();
  ASSERT_TRUE(fixed) << text(fixed.error());
  EXPECT_EQ(*fixed, 4u);
  std::vector<std::uint16_t> written;
  // The first parameter is the low byte of the address. It is the whole address here, since the
  // registers checked lie below 256.
  for (const Request& r : f.requests_of(WRITE)) written.push_back(r.params[0]);
  EXPECT_EQ(written, (std::vector<std::uint16_t>{9, 62, 63, 20}));
}

TEST(DynamixelRegisters, FailuresNameTheRegisterAndServo) {
  Fixture f;
  f.emulator.set_silent(30, true);
  auto silent = f.bus->check_registers();
  ASSERT_FALSE(silent);
  // The message tells whether the read or the write failed and names the register, which a plain
  // time-out would not.
  EXPECT_EQ(
      text(silent.error()),
      "bus transaction failed: read return_delay_time on 30: no reply from id 30 within 250 ms");
  f.emulator.set_silent(30, false);
  // A value that differs from the wanted one is needed first, as otherwise no write would be sent
  // that could be refused.
  f.emulator.set_value(30, 62, 1, 100);
  f.emulator.set_write_error(30, 62, 0x06);
  auto refused = f.bus->check_servo_registers(30);
  ASSERT_FALSE(refused);
  EXPECT_EQ(text(refused.error()),
            "bus transaction failed: write pwm_slope on 30: id 30 answered with a data limit "
            "error (0x06)");
}

TEST(DynamixelAdopt, RefusesAnIdThatIsNoJointBeforeTouchingTheBus) {
  Fixture f;
  // 15, 25 and 35 lie just past the end of each joint group, 1 is the ID of a factory servo, and
  // 200 shares the bus with the joints.
  for (std::uint8_t id : {15, 0, 1, 9, 25, 35, 200}) {
    auto adopted = f.bus->adopt_replacement(id);
    ASSERT_FALSE(adopted);
    EXPECT_EQ(text(adopted.error()),
              "bus transaction failed: " + std::to_string(id) + " is not a joint id");
  }
  EXPECT_TRUE(f.emulator.requests().empty());
}

// The new servo starts at ID 1 and must end up as the removed joint: its ID, speed and registers
// set, and rebooted. The port has to be back at 1,000,000 whichever speed it was found at.
TEST(DynamixelAdopt, FlashesAFactoryServoFoundAtEitherSpeed) {
  for (std::uint32_t factory_baud : {57'600u, 1'000'000u}) {
    SCOPED_TRACE(factory_baud);
    Fixture f;
    f.emulator.remove(23);
    f.emulator.add_factory_servo(factory_baud);
    zorl::log::Capture capture(zorl::log::Level::warn);
    auto adopted = f.bus->adopt_replacement(23);
    ASSERT_TRUE(adopted) << text(adopted.error());
    EXPECT_TRUE(*adopted);

    EXPECT_FALSE(f.emulator.present(1));
    ASSERT_TRUE(f.emulator.present(23));
    EXPECT_EQ(f.emulator.baud_of(23), 1'000'000u);
    EXPECT_EQ(f.emulator.host_baud(), 1'000'000u);
    EXPECT_EQ(f.emulator.value(23, 9, 1), 0);
    EXPECT_EQ(f.emulator.value(23, 62, 1), 255);
    EXPECT_EQ(f.emulator.value(23, 20, 4), -512);
    // The reboot goes to the new ID, so the ID was already changed by then.
    ASSERT_EQ(f.requests_of(REBOOT).size(), 1u);
    EXPECT_EQ(f.requests_of(REBOOT)[0].id, 23);
    const auto pings = f.requests_of(PING);
    EXPECT_EQ(pings.back().id, 23);  // came back after its reboot

    const auto found =
        capture.with_message("factory-fresh servo on the bus; flashing it as the missing joint");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].field("joint"), "left_knee");
    EXPECT_EQ(found[0].field("found_at_baud"), std::to_string(factory_baud));
    const auto done = capture.with_message("replacement servo adopted");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].field("id"), "23");
    EXPECT_EQ(done[0].field("registers_fixed"), "3");  // return delay, PWM slope, homing offset

    // Setting up the servo costs one wait, or two when it was found at 57,600. Three register
    // corrections of 20 ms each follow, and then 500 ms for the reboot: six waits in all for the
    // slower speed and five for the other.
    std::vector<zorl::Duration> waits(factory_baud == 57'600 ? 2 : 1, milliseconds(20));
    waits.insert(waits.end(), 3, milliseconds(20));
    waits.push_back(milliseconds(500));
    EXPECT_EQ(f.sleeps, waits);
    EXPECT_TRUE(f.bus->read());  // the whole bus answers at its own speed
  }
}

// An empty factory ID is no error: the call succeeds with false and writes nothing.
TEST(DynamixelAdopt, NothingAtTheFactoryIdLeavesThePortAtItsSpeed) {
  Fixture f;
  f.emulator.remove(23);
  auto adopted = f.bus->adopt_replacement(23);
  ASSERT_TRUE(adopted) << text(adopted.error());
  EXPECT_FALSE(*adopted);
  EXPECT_EQ(f.emulator.host_baud(), 1'000'000u);
  const auto pings = f.requests_of(PING);
  ASSERT_EQ(pings.size(), 2u);
  // The bus's own speed is tried first, then the factory speed.
  EXPECT_EQ(pings[0].baud, 1'000'000u);
  EXPECT_EQ(pings[1].baud, 57'600u);
  EXPECT_TRUE(f.requests_of(WRITE).empty());
  auto missing = f.bus->ping_joints();  // the other joints still hear the bus
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, (std::vector<std::uint8_t>{23}));
}

TEST(DynamixelAdopt, AServoThatDoesNotComeBackFailsAndAHardwareErrorIsOnlyLogged) {
  {
    Fixture f;
    f.emulator.remove(23);
    f.emulator.add_factory_servo();
    // Set under ID 1, which the servo still has at this point. It goes on applying once the servo
    // has become 23.
    f.emulator.set_returns_from_reboot(1, false);
    auto adopted = f.bus->adopt_replacement(23);
    ASSERT_FALSE(adopted);
    EXPECT_EQ(text(adopted.error()),
              "bus transaction failed: servo 23 (left_knee) was flashed but did not come back "
              "from its reboot");
  }
  {
    Fixture f;
    f.emulator.remove(13);
    f.emulator.add_factory_servo();
    // Also set on the factory servo before it is adopted. 0x20 shows up as 32 in the log field
    // below, and the adoption still counts as done.
    f.emulator.set_value(1, 70, 1, 0x20);
    zorl::log::Capture capture(zorl::log::Level::error);
    auto adopted = f.bus->adopt_replacement(13);
    ASSERT_TRUE(adopted) << text(adopted.error());
    EXPECT_TRUE(*adopted);
    const auto lines =
        capture.with_message("replacement servo still reports a hardware error after its reboot");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].field("joint"), "right_knee");
    EXPECT_EQ(lines[0].field("hardware_error"), "32");
  }
}

// The refused ID write leaves the adoption unfinished, but the port must not stay at the other
// speed, or the remaining joints could no longer be reached.
TEST(DynamixelAdopt, AFailureAtTheFactorySpeedSwitchesBack) {
  Fixture f;
  f.emulator.remove(23);
  f.emulator.add_factory_servo();
  f.emulator.set_write_error(1, 7, 0x07);
  auto adopted = f.bus->adopt_replacement(23);
  ASSERT_FALSE(adopted);
  EXPECT_EQ(text(adopted.error()),
            "bus transaction failed: write id 23 on 1: id 1 answered with an access error (0x07)");
  EXPECT_EQ(f.emulator.host_baud(), 1'000'000u);
}

TEST(DynamixelPose, ReadsPresentPositions) {
  Fixture f;
  f.emulator.set_value(34, 132, 4, 1024);
  auto pose = f.bus->read_present_positions();
  ASSERT_TRUE(pose) << text(pose.error());
  // 1024 is 1024 steps below the centre, a quarter turn in the negative direction. Index 9 is ID
  // 34.
  EXPECT_DOUBLE_EQ((*pose)[9], -PI / 2);  // mouth
  EXPECT_DOUBLE_EQ((*pose)[0], 0.0);
  f.emulator.set_silent(34, true);
  pose = f.bus->read_present_positions();
  ASSERT_FALSE(pose);
  // Fifteen are expected here, not the sixteen of a full read, because this call asks the joints
  // alone.
  EXPECT_EQ(text(pose.error()), "present positions: expected 15, got 14");
}

// Takes one joint's goal out of a sync write. Four bytes of address and length come first, then
// five bytes per joint, the ID and a four-byte goal with the low byte in front. Joint 3 therefore
// has its goal at 4 + 3 * 5 + 1 = 20.
std::int32_t goal_of(const Request& sync_write, std::size_t joint) {
  const std::size_t at = 4 + joint * 5 + 1;
  const auto& p = sync_write.params;
  // The top byte is widened to unsigned before the shift, since 24 places would push it into the
  // sign bit of an int. The outer cast brings negative goals back.
  return static_cast<std::int32_t>(p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(p[at + 3]) << 24));
}

TEST(DynamixelPose, InterpolatesInStepsEndingOnTheTarget) {
  struct Case {
    zorl::Duration duration, step;
    std::size_t writes;
  };
  // 2010 ms in steps of 20 is 100.5 and becomes 101 writes. There is at least one write, so the
  // target is sent even with a duration or step of zero.
  const Case cases[] = {
      {std::chrono::seconds(2), milliseconds(20), 100},
      {milliseconds(2010), milliseconds(20), 101},  // rounded up
      {milliseconds(5), milliseconds(20), 1},       // shorter than one step
      {milliseconds(0), milliseconds(20), 1},
      {milliseconds(100), milliseconds(0), 1},  // no step: straight to the target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writes);
    // A new emulator for each case, so the movement starts from the same positions and no earlier
    // writes are counted.
    Fixture f;
    io::Joints target{};
    target.fill(0.5);
    target[3] = -1.0;
    ASSERT_TRUE(f.bus->interpolate_to(target, c.duration, c.step));
    f.wait_until_heard();
    const auto writes = f.requests_of(SYNC_WRITE);
    ASSERT_EQ(writes.size(), c.writes);
    // One sleep of the full step goes with each write, the last one included. The rounded-up case
    // therefore takes 2020 ms, not 2010.
    EXPECT_EQ(f.sleeps, std::vector<zorl::Duration>(c.writes, c.step));
    EXPECT_EQ(goal_of(writes.back(), 0), *dynamixel_goal_raw(0.5));
    EXPECT_EQ(goal_of(writes.back(), 3), *dynamixel_goal_raw(-1.0));
    EXPECT_EQ(f.emulator.value(23, 116, 4), *dynamixel_goal_raw(-1.0));
    if (c.writes == 100) {
      // The joints start at 0, so the first of 100 steps is 0.005 rad, raw 2051, and the fiftieth
      // is half way to -1.0.
      EXPECT_EQ(goal_of(writes[0], 0), *dynamixel_goal_raw(0.5 / 100));
      EXPECT_EQ(goal_of(writes[49], 3), *dynamixel_goal_raw(-0.5));
    }
  }
}

// One bad angle holds back the whole sync write, so the other fourteen joints do not move either.
// The message names the joint and its value.
TEST(DynamixelPose, RefusesATargetThatIsNoAngle) {
  Fixture f;
  io::Joints target{};
  target[4] = std::nan("");
  auto written = f.bus->write_targets(target);
  ASSERT_FALSE(written);
  EXPECT_EQ(text(written.error()),
            "bus transaction failed: sync_write goal positions: left_ankle target nan is not an "
            "angle");
  // Makes sure the empty list below is not merely a write that has yet to arrive.
  f.wait_until_heard();
  EXPECT_TRUE(f.requests_of(SYNC_WRITE).empty());
  EXPECT_EQ(f.emulator.value(24, 116, 4), 0);
}

TEST(DynamixelBody, AnswersLikeABusWithoutNativeDiagnostics) {
  Fixture f;
  EXPECT_TRUE(f.bus->reports_effort());
  EXPECT_TRUE(f.bus->reports_velocity());
  // The diagnostics that this bus does not have come back as empty values, not as errors, so
  // callers can ask either kind of bus.
  EXPECT_FALSE(f.bus->feetech_snapshot());
  EXPECT_EQ(f.bus->last_sync_read_trace(), nullptr);
  EXPECT_FALSE(f.bus->status_flags());
  EXPECT_EQ(f.bus->stale_joints(), io::StaleJoints{});
  EXPECT_FALSE(f.bus->imu_converged());
  // The bus is moved out of the fixture and f.bus must not be used after this. The body is
  // declared after f and is destroyed first, so the emulator and the captured sleep list outlive
  // it.
  io::ServoBodyOf<io::FakeBody, DynamixelBus> body(std::move(*f.bus));
  EXPECT_FALSE(body.holds_feetech());
  EXPECT_TRUE(body.reports_effort());
  EXPECT_TRUE(body.read());
}

}  // namespace
}  // namespace zorl_control::bus
