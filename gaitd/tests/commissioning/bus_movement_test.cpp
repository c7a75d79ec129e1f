// Bus commands and movements of the commissioning thread against the emulated
// Feetech bus, one step at a time, with a manual clock for the movements'
// time and a status map the test moves the joints in.
#include "gaitd/commissioning/bus_command_execution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numbers>
#include <string>
#include <vector>

#include "commissioning_rig.hpp"
#include "json/writer.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd::commissioning {
namespace {

using std::chrono::milliseconds;
using test::COMMISSIONING_IDS;
using zorl_control::feetech::FeetechCalibration;
using Command = rpc::BusCommand;

constexpr std::uint8_t READ = 0x02;
constexpr std::uint8_t SYNC_READ = 0x82;
using test::SYNC_WRITE;
using test::told;

// send starts a command and advance carries its movement forward, both on the same optional
// movement state. The port runs on the emulator's clock while movements use the manual one, so
// time passes for a movement only when a test says so. Bus traffic does not update latest: arrival
// is judged by the positions a test writes there.
struct BusMovementRig {
  testing::FeetechEmulator emulator{test::commissioning_bus()};
  zorl_control::feetech::FeetechPort port =
      zorl_control::feetech::open_port(emulator.path(), emulator.clock()).value();
  zorl::ManualClock clock;
  LatestStatus latest;
  FeetechCalibration calibration = FeetechCalibration::uncalibrated(COMMISSIONING_IDS);
  testing::TempFolder folder{"movement"};
  std::filesystem::path path = folder / "zo1910-calibration.toml";
  std::optional<Movement> movement;
  TorqueOffState torque_off;

  BusMovementRig() {
    // Where the emulator starts its servos.
    for (std::uint8_t id : COMMISSIONING_IDS) latest[id].signed_position = 2048 + 10 * id;
  }

  // execute_command runs to its end before the receiver is returned. A refusal or a relax is
  // therefore already answered, while a started move leaves its reply open for later steps.
  // Throwing the receiver away counts as the requester leaving.
  BusReplyReceiver send(Command::Variant command) {
    auto channel = make_bus_reply_channel().value();
    execute_command({Command{std::move(command)}, std::move(channel.sender)},
                    {port, latest, calibration, path, movement, COMMISSIONING_IDS, torque_off,
                     clock.now()});
    return std::move(channel.receiver);
  }
  void advance(int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      advance_movement(port, COMMISSIONING_IDS, latest, movement, torque_off, clock.now());
    }
  }
  // (instruction, first register) of every request from `from` on.
  std::vector<std::pair<int, int>> requests_since(std::size_t from) const {
    std::vector<std::pair<int, int>> out;
    const auto log = emulator.request_log();
    for (std::size_t i = from; i < log.size(); ++i) {
      out.emplace_back(log[i].instruction, log[i].params.empty() ? -1 : log[i].params[0]);
    }
    return out;
  }
  std::vector<std::uint8_t> torque_ids_of_last_write() const {
    const auto writes = emulator.sync_writes();
    std::vector<std::uint8_t> ids;
    // Needs at least one sync write in the log, as back() on an empty list is undefined.
    for (const auto& row : writes.back().rows) ids.push_back(row.first);
    return ids;
  }
};

TEST(BusMove, PreloadsSwitchesOneJointInterpolatesAndEndsWithTorqueConfirmedOff) {
  BusMovementRig rig;
  auto reply = rig.send(Command::Move{.id = 20, .position = 2300, .duration_ms = 500});
  ASSERT_TRUE(rig.movement);
  const std::size_t before = rig.emulator.requests();
  rig.advance(4);  // preload, its read-back, torque on, its read-back
  rig.clock.advance(milliseconds(250));
  rig.advance();  // halfway
  // Joint 20 starts at 2048 + 10 * 20 = 2248, so 250 of 500 ms gives 2248 + 52 / 2 = 2274.
  rig.clock.advance(milliseconds(250));
  rig.advance();  // at the target, the joint not there yet
  EXPECT_EQ(told(reply), "");
  rig.latest[20].signed_position = 2297;  // within 8 counts
  rig.advance(3);  // arrived, torque off, its read-back

  EXPECT_EQ(told(reply), R"({"completed_ids":[20],"position_raw":2300,"torque":"off"})");
  EXPECT_FALSE(rig.movement);
  // Goals go to register 42 and torque to register 40. The goal is preloaded and read back before
  // torque comes on, so the joint holds where it stands when it gets power. The step that finds it
  // arrived sends nothing, hence nine steps but eight requests.
  EXPECT_EQ(rig.requests_since(before), (std::vector<std::pair<int, int>>{
                                            {SYNC_WRITE, 42},
                                            {READ, 42},
                                            {SYNC_WRITE, 40},
                                            {READ, 40},
                                            {SYNC_WRITE, 42},
                                            {SYNC_WRITE, 42},
                                            {SYNC_WRITE, 40},
                                            {READ, 40},
                                        }));
  // Every write went to the one joint: the preload at 2248, 2274 halfway, then 2300.
  std::vector<int> goals;
  for (const auto& write : rig.emulator.sync_writes()) {
    ASSERT_EQ(write.rows.size(), 1u);
    EXPECT_EQ(write.rows[0].first, 20);
    // The goal is sent low byte first: 2274 arrives as 226 and 8, and 226 + 8 * 256 = 2274.
    if (write.start == 42) goals.push_back(write.rows[0].second[0] | (write.rows[0].second[1] << 8));
  }
  EXPECT_EQ(goals, (std::vector<int>{2248, 2274, 2300}));
  EXPECT_EQ(rig.emulator.registers(20, 40, 1)[0], 0);
}

// Joint 21 starts at 2048 + 210 = 2258, the target itself. Arrival takes no step of its own here:
// the last three steps cover the goal, torque off and its read-back. The two writes to register 42
// are the preload and that goal.
TEST(BusMove, ToWhereTheJointAlreadyIsStillPreloadsAndWritesOneGoal) {
  BusMovementRig rig;
  auto reply = rig.send(Command::Move{.id = 21, .position = 2258, .duration_ms = 500});
  rig.advance(4);
  rig.clock.advance(milliseconds(500));
  rig.advance(3);
  EXPECT_EQ(told(reply), R"({"completed_ids":[21],"position_raw":2258,"torque":"off"})");
  const auto writes = rig.emulator.sync_writes();
  EXPECT_EQ(std::ranges::count(writes, 42, &testing::RecordedSyncWrite::start), 2);
}

TEST(BusMove, RefusesWhatItCannotDoWithoutTouchingTheBus) {
  const char* move_message =
      "move requires a configured servo ID, position 0..4095 and duration-ms 500..60000";
  struct Case {
    Command::Move move;
    const char* refusal;
  };
  // The bounds are tried one beyond: 499 and 60001 ms, and position 4096. The last case lies 120
  // counts from 2048, about 10.5 degrees, just past the 10 that are allowed.
  const Case cases[] = {
      {{.id = 20, .position = 2048, .duration_ms = 499}, move_message},
      {{.id = 20, .position = 2048, .duration_ms = 60001}, move_message},
      {{.id = 20, .position = 4096, .duration_ms = 500}, move_message},
      {{.id = 99, .position = 2048, .duration_ms = 500}, move_message},
      // Joint 20 may travel ±10 degrees (±114 counts) around 2048.
      {{.id = 20, .position = 2048 + 120, .duration_ms = 500},
       "requested raw position exceeds this joint's saved physical limits"},
  };
  BusMovementRig rig;
  // joints[0] is joint 20, since the calibration keeps the order of COMMISSIONING_IDS.
  rig.calibration.joints[0].calibrated = true;
  rig.calibration.joints[0].min_rad = -10 * std::numbers::pi / 180;
  rig.calibration.joints[0].max_rad = 10 * std::numbers::pi / 180;
  const std::size_t before = rig.emulator.requests();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(told(rig.send(c.move)), std::string("error: ") + c.refusal);
    EXPECT_FALSE(rig.movement);
  }
  // Without both limits the same position is fine.
  rig.calibration.joints[1].min_rad = -10 * std::numbers::pi / 180;
  EXPECT_EQ(told(rig.send(Command::Move{.id = 21, .position = 2048 + 120, .duration_ms = 500})), "");
  EXPECT_TRUE(rig.movement);
  // This covers the accepted move too: starting one only sets up its state, and the first request
  // comes with the first step.
  EXPECT_EQ(rig.emulator.requests(), before);
}

TEST(BusMove, AJointThatNeverArrivesIsStoppedFourSecondsAfterItsDuration) {
  BusMovementRig rig;
  auto reply = rig.send(Command::Move{.id = 20, .position = 2300, .duration_ms = 500});
  rig.advance(4);
  rig.clock.advance(milliseconds(4500));
  rig.advance();
  EXPECT_EQ(told(reply), "");  // exactly at duration + 4 s it still waits
  rig.clock.advance(milliseconds(1));
  rig.advance();
  EXPECT_EQ(told(reply),
            "error: ID 20 did not reach 2300; stopped; active ID 20; completed IDs []");
  EXPECT_FALSE(rig.movement);
  EXPECT_TRUE(rig.torque_off.confirmed());
  // A failed movement cuts torque on every commissioning joint, not just the active one. Both
  // lists are sorted because the check is about which joints were written, not their order.
  auto cut = rig.torque_ids_of_last_write();
  std::ranges::sort(cut);
  std::vector<std::uint8_t> all(COMMISSIONING_IDS.begin(), COMMISSIONING_IDS.end());
  std::ranges::sort(all);
  EXPECT_EQ(cut, all);
}

TEST(BusMove, ARequesterWhoLeftIsNotMovedFor) {
  BusMovementRig rig;
  const std::size_t before = rig.emulator.requests();
  { auto gone = rig.send(Command::Move{.id = 20, .position = 2300, .duration_ms = 500}); }
  // The receiver was still alive when the move was started. The next step finds it gone before
  // anything is preloaded, and ends the movement with a cut on all joints instead.
  EXPECT_TRUE(rig.movement);
  rig.advance();
  EXPECT_FALSE(rig.movement);
  // Only the cut on every joint and its read-back.
  EXPECT_EQ(rig.requests_since(before),
            (std::vector<std::pair<int, int>>{{SYNC_WRITE, 40}, {SYNC_READ, 40}}));

  // Here the receiver goes before the command is executed, so the command is dropped without a
  // single request, even though it is a relax.
  auto channel = make_bus_reply_channel().value();
  { auto receiver = std::move(channel.receiver); }
  const std::size_t after = rig.emulator.requests();
  execute_command({Command{Command::Relax{}}, std::move(channel.sender)},
                  {rig.port, rig.latest, rig.calibration, rig.path, rig.movement, COMMISSIONING_IDS,
                   rig.torque_off, rig.clock.now()});
  EXPECT_EQ(rig.emulator.requests(), after);
}

TEST(BusCenter, ARelaxInterruptsItNamingTheActiveAndTheCompletedJoints) {
  BusMovementRig rig;
  // At 0 and 2 counts from 2048 these two pass as centred already. The center therefore starts
  // with joint 22 and lists 20 and 21 as completed, though they were never moved.
  rig.latest[20].signed_position = 2048;
  rig.latest[21].signed_position = 2050;
  auto center = rig.send(Command::Center{.unassembled = true, .duration_ms = 1000});
  ASSERT_TRUE(rig.movement);
  EXPECT_EQ(rig.movement->active_id, 22);
  rig.advance(4);  // joint 22 under torque
  EXPECT_EQ(rig.movement->torque, JointTorque::on);

  // No step follows: executing the relax cuts torque, reads it back, ends the movement and answers
  // both requesters in the same call.
  auto relax = rig.send(Command::Relax{});
  EXPECT_EQ(told(center),
            "error: movement interrupted by relax; active ID 22; completed IDs [20, 21]");
  EXPECT_EQ(told(relax),
            R"({"confirmed_ids":[20,21,22,23,24,30,31,32,33,34,10,11,12,13,14],"torque":"off"})");
  EXPECT_FALSE(rig.movement);
  EXPECT_EQ(rig.emulator.registers(22, 40, 1)[0], 0);
}

TEST(BusCenter, AnswersAtOnceWhenEveryJointIsCentredAndRefusesAfterCalibration) {
  BusMovementRig rig;
  // 8 counts from 2048 is still within tolerance, so no joint needs moving and the answer comes
  // without a step.
  for (std::uint8_t id : COMMISSIONING_IDS) rig.latest[id].signed_position = 2040;
  EXPECT_EQ(told(rig.send(Command::Center{.unassembled = true, .duration_ms = 500})),
            R"({"completed_ids":[20,21,22,23,24,30,31,32,33,34,10,11,12,13,14],)"
            R"("position_raw":2048,"torque":"off"})");
  EXPECT_FALSE(rig.movement);

  const char* unsuitable =
      "error: center requires --unassembled and duration-ms 500..60000; it is unsuitable for "
      "assembled joints";
  EXPECT_EQ(told(rig.send(Command::Center{.unassembled = false, .duration_ms = 500})), unsuitable);
  EXPECT_EQ(told(rig.send(Command::Center{.unassembled = true, .duration_ms = 60001})), unsuitable);
  rig.calibration.joints[3].calibrated = true;
  EXPECT_EQ(told(rig.send(Command::Center{.unassembled = true, .duration_ms = 500})),
            "error: center is unavailable after joint calibration");
}

TEST(BusCommands, AnUnconfirmedCutRefusesAllButARelaxThatConfirmsIt) {
  BusMovementRig rig;
  auto first = rig.send(Command::Move{.id = 20, .position = 2300, .duration_ms = 500});
  EXPECT_EQ(told(rig.send(Command::Move{.id = 21, .position = 2300, .duration_ms = 500})),
            "error: a movement is already active; use bus relax to interrupt it");
  // Stops between writing torque on and reading it back, so the relax interrupts a joint that may
  // already hold torque.
  rig.advance(3);  // torque on written
  ASSERT_TRUE(rig.movement) << told(first);
  EXPECT_EQ(rig.movement->step, MovementStep::confirm_torque_on);
  // The servo keeps its torque on whatever it is told.
  rig.emulator.set_stuck(20, 40, true);
  const std::array<std::uint8_t, 1> on{1};
  rig.emulator.set_registers(20, 40, on);
  // The cut is written, but the stuck register still reads 1, so both the relax and the
  // interrupted move get an error.
  auto relax = rig.send(Command::Relax{});
  EXPECT_TRUE(told(relax).starts_with("error: ")) << told(relax);
  EXPECT_NE(told(first).find("; torque-off not confirmed: "), std::string::npos) << told(first);
  EXPECT_FALSE(rig.torque_off.confirmed());

  // The refusal is about torque and no longer about an active movement, so the failed relax did
  // end the first move.
  EXPECT_EQ(told(rig.send(Command::Move{.id = 21, .position = 2300, .duration_ms = 500})),
            "error: torque-off has not been confirmed; wait for busStatus torque_off_pending to "
            "clear");
  // Once the servo obeys again, a second relax confirms the cut, and that lifts the block on
  // moves.
  rig.emulator.set_stuck(20, 40, false);
  EXPECT_EQ(told(rig.send(Command::Relax{})).substr(0, 17), R"({"confirmed_ids":)");
  EXPECT_TRUE(rig.torque_off.confirmed());
  EXPECT_EQ(told(rig.send(Command::Move{.id = 21, .position = 2300, .duration_ms = 500})), "");
  EXPECT_TRUE(rig.movement);
}

TEST(BusCommands, CaptureSavesAndReplacesTheLiveCalibration) {
  BusMovementRig rig;
  rig.latest[20].signed_position = 3000;
  auto reply = rig.send(
      Command::Capture{.id = 20, .angle_deg = 90, .direction = 1, .min_deg = -5, .max_deg = 120});
  ASSERT_TRUE(told(reply).starts_with(R"({"calibration":)")) << told(reply);
  EXPECT_NE(told(reply).find(R"("saved":true)"), std::string::npos);
  // 90 degrees are 1024 of 4096 counts, so with direction +1 the zero is 3000 - 1024 = 1976.
  EXPECT_EQ(rig.calibration.joints[0].zero_raw, 1976);
  EXPECT_FALSE(rig.calibration.motion_enabled);
  EXPECT_TRUE(std::filesystem::exists(rig.path));
}

}  // namespace
}  // namespace gaitd::commissioning
