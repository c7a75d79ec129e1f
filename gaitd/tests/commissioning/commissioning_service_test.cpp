// The commissioning service on its own thread against the emulated Feetech
// bus: start-up, the cycle's reports, commands through the queue and the stop.
#include "gaitd/commissioning/commissioning_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "commissioning_rig.hpp"
#include "json/writer.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"

namespace gaitd::commissioning {

using ::testing::eventually;
namespace {

using namespace std::chrono_literals;
using Command = rpc::BusCommand;

using test::SYNC_WRITE;
using test::told;

// Both the commissioning and the read-only flag are set, and the installed-set reader answers
// nothing, so the state starts without an installed set.
std::shared_ptr<SharedState> make_shared_state() {
  SharedStateInputs inputs;
  inputs.read_installed_set = [] { return std::nullopt; };
  inputs.commissioning = true;
  inputs.read_only = true;
  return SharedState::create(std::move(inputs)).value();
}

// Runs the service's blocking `run` on a second thread, while the test watches it through `shared`
// and changes the bus through `emulator`. The thread uses the rig's own members, so the destructor
// stops and joins it before any of them goes away; a std::thread destroyed while joinable would
// also end the process.
struct ServiceRig {
  explicit ServiceRig(std::string port = {}) : port_path(std::move(port)) {}
  ~ServiceRig() { stop(); }

  // An empty `port_path` is replaced by the emulator's path here, so a test can compare the
  // reported port with either. Call it once per rig: assigning over a joinable std::thread
  // terminates the process. Files and registers that start-up should find must be in place before
  // the call.
  void start() {
    if (port_path.empty()) port_path = emulator.path();
    thread = std::thread([this] {
      control::ThreadWaiter waiter;
      run({.port_path = port_path,
           .shared = *shared,
           .period = 20ms,
           .calibration_path = calibration,
           .clock = zorl::MonotonicClock::instance(),
           .waiter = waiter,
           .port_clock = emulator.clock()});
    });
  }
  // May be called twice: tests call it to look at the final state and the destructor calls it
  // again, when `joinable()` is already false. The flag has to be set before the join, which waits
  // for `run` to return. Afterwards nothing on the service's side can change what the test reads.
  void stop() {
    shared->shutting_down.store(true);
    if (thread.joinable()) thread.join();
  }
  // The returned pointer keeps one report alive while the service publishes newer ones. Two calls
  // may therefore see different reports; hold one pointer when several fields must belong
  // together.
  std::shared_ptr<const NativeBusReport> report() const { return shared->native_report.load(); }
  // Gives "" when no status object is set, which is how the tests see that a start-up status has
  // been withdrawn.
  std::string status() const {
    const auto value = shared->bus_report.load();
    return value ? json::to_string(*value) : "";
  }
  // False before the first report, so it can be polled from the moment the thread starts.
  bool reports(std::string_view phase) const {
    const auto r = report();
    return r && r->phase == phase;
  }
  // Queues a command as robot.busCommand would.
  BusReplyReceiver queue(Command::Variant command) {
    // The sender travels with the entry and the receiver goes to the test, which polls it with
    // `told`. A queue that refuses the command fails the test here and not later as a missing
    // reply.
    auto channel = make_bus_reply_channel().value();
    BusCommandEntry entry{Command{std::move(command)}, std::move(channel.sender)};
    EXPECT_EQ(shared->bus_queue.push(entry), PushOutcome::queued);
    return std::move(channel.receiver);
  }
  // The IDs of the last torque write and the value each was given.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> last_torque_write() const {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
    const auto writes = emulator.sync_writes();
    // Searches from the newest write backwards and stops at the first that starts at register 40,
    // so later goal writes, which start at 42, are passed over. With no such write the result is
    // empty and differs from `all_off()`.
    for (auto w = writes.rbegin(); w != writes.rend(); ++w) {
      if (w->start != 40) continue;
      for (const auto& [id, data] : w->rows) out.emplace_back(id, data[0]);
      break;
    }
    // Sorted so that the order of the rows on the bus doesn't matter to the comparison.
    std::ranges::sort(out);
    return out;
  }

  testing::FeetechEmulator emulator{test::commissioning_bus()};
  testing::TempFolder folder{"commissioning"};
  // Only the path is formed here; no file exists until a test writes one. It is built from
  // `folder`, so it must stay declared after it.
  std::filesystem::path calibration = folder / "zo1910-calibration.toml";
  std::string port_path;
  std::shared_ptr<SharedState> shared = make_shared_state();
  std::thread thread;
};

// COMMISSIONING_IDS begins at 20 and ends with 10..14, so the list is sorted to match
// `last_torque_write()`.
std::vector<std::pair<std::uint8_t, std::uint8_t>> all_off() {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
  for (std::uint8_t id : test::COMMISSIONING_IDS) out.emplace_back(id, 0);
  std::ranges::sort(out);
  return out;
}

TEST(CommissioningService, WithoutAFileRunsUncalibratedAndReportsReady) {
  ServiceRig rig;
  test::give_imu_orientation(rig.emulator);
  // Planted before the start, so that an empty status later shows that the service removed it and
  // not that none was ever set.
  rig.shared->bus_report.emplace(json::Object{{"phase", "configuring_bus"}});
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.reports("ready"); })) << rig.status();
  // The start-up status gave way to the live report.
  EXPECT_EQ(rig.status(), "");
  EXPECT_TRUE(rig.shared->commissioning_active.load());
  const auto report = rig.report();
  EXPECT_EQ(report->build, "1fa8438-feetech-ft6-control.43");
  EXPECT_EQ(report->mode, "commissioning");
  EXPECT_EQ(report->port, rig.emulator.path());
  EXPECT_FALSE(report->policy_motion_enabled);
  EXPECT_FALSE(report->calibrated);
  EXPECT_EQ(report->torque_state, "off");
  // The rig's 20 ms period gives 1000 / 20 = 50 Hz.
  EXPECT_DOUBLE_EQ(report->target_hz, 50.0);
  // Fifteen servos and the IMU board.
  EXPECT_EQ(report->device_communication.by_id.size(), 16u);
  const auto calibration = json::to_string(*rig.shared->calibration_report.load());
  EXPECT_NE(calibration.find(R"("uncalibrated_joints":["left_hip_yaw",)"), std::string::npos);
  // No command was queued, so this torque-off write belongs to the start-up itself.
  EXPECT_EQ(rig.last_torque_write(), all_off());

  // The rate is measured over whole seconds; the report refreshes meanwhile.
  ASSERT_TRUE(eventually([&] { return rig.report()->achieved_hz > 0.0; }))
      << rig.report()->achieved_hz;
  ASSERT_TRUE(eventually([&] { return rig.report()->last_sample.has_value(); }));
  EXPECT_EQ(rig.report()->last_sample->servos.size(), 15u);
  EXPECT_TRUE(eventually([&] { return rig.shared->sensors_live.load(); }));
  const auto steps = json::to_string(*rig.shared->startup.borrow());
  // The two steps say that calibration mode loads no policy model, and that the first acquisition
  // cycle is complete with the motion policy off.
  EXPECT_NE(steps.find("标定模式不加载策略模型"), std::string::npos) << steps;
  EXPECT_NE(steps.find("标定采集首个周期完成；运动策略关闭"), std::string::npos) << steps;
  // The flag is checked after the join, when the service has finished, so there is no race with
  // its last steps.
  rig.stop();
  EXPECT_FALSE(rig.shared->commissioning_active.load());
}

TEST(CommissioningService, AFileThatDoesNotParseIsReportedAndTheBusNeverOpened) {
  ServiceRig rig;
  // Created before the start so that the start-up's log line is caught.
  zorl::log::Capture logs;
  rig.folder.write("zo1910-calibration.toml", "joints = 3\n");
  rig.start();
  ASSERT_TRUE(
      eventually([&] { return rig.status().find("configuration_error") != std::string::npos; }));
  // `auto` copies the object, so the lookups below don't depend on the published value staying
  // alive.
  const auto status = rig.shared->bus_report.load()->as_object();
  EXPECT_EQ(status.find("mode")->as_string(), "commissioning");
  EXPECT_EQ(status.find("build")->as_string(), "1fa8438-feetech-ft6-control.43");
  EXPECT_TRUE(status.find("error")->as_string().starts_with(rig.calibration.string() + ": "))
      << rig.status();
  EXPECT_EQ(logs.with_message("calibration file cannot be used").size(), 1u);
  // Still there for busStatus while the daemon runs.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(rig.thread.joinable());
  EXPECT_FALSE(rig.shared->commissioning_active.load());
  rig.stop();
  // Counted after the join, so no request can still arrive: a bad file ends start-up before a
  // single byte is asked of the bus.
  EXPECT_EQ(rig.emulator.requests(), 0u);
}

TEST(CommissioningService, AnImuWithOtherFirmwareKeepsItWaitingThenItComesUp) {
  ServiceRig rig;
  test::give_imu_orientation(rig.emulator);
  const std::array<std::uint8_t, 1> f3{0xF3};
  rig.emulator.set_registers(testing::FeetechEmulator::IMU_ID, 4, f3);
  rig.start();
  // A second failure shows that the service tries again by itself after the first.
  ASSERT_TRUE(eventually([&] { return rig.shared->startup_failures.load() >= 2; }));
  // The raw strings need the delimiter x because the text holds `)"` after f2, which would end a
  // plain raw string early.
  EXPECT_EQ(rig.status(),
            R"x({"build":"1fa8438-feetech-ft6-control.43","error":"IMU200 requires FT6 firmware )x"
            R"x((06 00 00 00 f2)","mode":"commissioning","phase":"waiting_for_bus"})x");
  // Each attempt cut torque first.
  const auto writes = rig.emulator.sync_writes();
  EXPECT_GE(std::ranges::count(writes, 40, &testing::RecordedSyncWrite::start), 2);
  EXPECT_FALSE(rig.report());

  const std::array<std::uint8_t, 1> f2{0xF2};
  // Register 4 is corrected while the service runs; the next attempt finds it without a restart.
  // Once ready, the status is withdrawn and the failure count is back at 0.
  rig.emulator.set_registers(testing::FeetechEmulator::IMU_ID, 4, f2);
  ASSERT_TRUE(eventually([&] { return rig.reports("ready"); }));
  EXPECT_EQ(rig.status(), "");
  EXPECT_EQ(rig.shared->startup_failures.load(), 0u);
}

// The first block of a sequence is no repeat, so the fourth is the third repeat and the first to
// fail. The servos still answer; the error is counted against ID 200 alone, and `sensors_live`
// falls.
TEST(CommissioningService, AFourthImuBlockWithTheSameSequenceFailsTheCycle) {
  ServiceRig rig;
  test::give_imu_orientation(rig.emulator);
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.reports("ready"); }));
  rig.emulator.set_imu_sequence_frozen(true);
  ASSERT_TRUE(eventually([&] { return rig.reports("read_error"); }));
  const auto report = rig.report();
  EXPECT_EQ(report->last_cycle_error, "IMU200 data stale or not ready");
  EXPECT_GE(report->errors_by_id.at(200), 1u);
  EXPECT_FALSE(rig.shared->sensors_live.load());
  EXPECT_GE(rig.shared->imu_stale_total.load(), 3u);
}

TEST(CommissioningService, AMoveRunsThroughTheQueueWhileTheBusIsRead) {
  ServiceRig rig;
  test::give_imu_orientation(rig.emulator);
  // The servo follows its goal at once.
  rig.emulator.set_on_request([&](const testing::FeetechRequest& request) {
    // Lets through only sync writes to register 42 that hold at least one full row: ID in
    // params[2], goal in params[3] and params[4], low byte first. Goal 2100 arrives as 0x34, 0x08,
    // and 52 + 8 * 256 = 2100. Rows after the first are ignored, which is enough for a move of one
    // joint.
    if (request.instruction != SYNC_WRITE || request.params.size() < 5 || request.params[0] != 42)
      return;
    const int goal = request.params[3] | (request.params[4] << 8);
    rig.emulator.set_servo_status(request.params[2], goal, 0, 74, 32);
  });
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.reports("ready"); }));
  auto reply = rig.queue(Command::Move{.id = 23, .position = 2100, .duration_ms = 500});
  ASSERT_TRUE(eventually([&] { return rig.reports("moving"); }));
  EXPECT_EQ(rig.report()->motion->action, "move");
  EXPECT_EQ(rig.report()->motion->target_raw, 2100);
  ASSERT_TRUE(eventually([&] { return !told(reply).empty(); })) << rig.report()->phase;
  EXPECT_EQ(told(reply), R"({"completed_ids":[23],"position_raw":2100,"torque":"off"})");
  EXPECT_TRUE(eventually([&] { return rig.reports("ready"); }));
}

TEST(CommissioningService, AReadFailureDuringAMoveStopsItWithTheReadError) {
  ServiceRig rig;
  test::give_imu_orientation(rig.emulator);
  rig.start();
  ASSERT_TRUE(eventually([&] { return rig.reports("ready"); }));
  // The joint never arrives; the bus then loses it.
  auto reply = rig.queue(Command::Move{.id = 23, .position = 2100, .duration_ms = 60000});
  ASSERT_TRUE(eventually([&] { return rig.reports("moving"); }));
  // Silences joint 30 while 23 moves: losing a joint that takes no part still ends the move. The
  // 60 s duration keeps the move from running out first.
  rig.emulator.set_silent(30, true);
  ASSERT_TRUE(eventually([&] { return !told(reply).empty(); }));
  EXPECT_NE(told(reply).find("; active ID 23; completed IDs []"), std::string::npos) << told(reply);
  // The report is published on its own schedule, so the failed read may
  // reach it after the reply.
  EXPECT_TRUE(eventually([&] {
    // One report is held for the whole check, since the iterator points into its map.
    const auto report = rig.report();
    if (!report) return false;
    const auto errors = report->errors_by_id.find(30);
    return errors != report->errors_by_id.end() && errors->second >= 1;
  }));
}

TEST(CommissioningService, StoppingAnswersEveryQueuedCommandAndCutsTorque) {
  ServiceRig rig;  // the IMU's samples are unusable: every cycle fails
  rig.emulator.set_silent(testing::FeetechEmulator::IMU_ID, true);
  rig.start();
  // By now one attempt has failed, and with the IMU silent no later one can succeed. The commands
  // below therefore wait in the queue until the stop answers them.
  ASSERT_TRUE(eventually([&] { return rig.shared->startup_failures.load() >= 1; }));
  std::vector<BusReplyReceiver> replies;
  replies.push_back(rig.queue(Command::Move{.id = 20, .position = 2100, .duration_ms = 500}));
  replies.push_back(rig.queue(Command::VerifyImu{.confirmed = true, .mount_wxyz = std::nullopt}));
  rig.stop();
  for (const auto& reply : replies) EXPECT_EQ(told(reply), "error: service stopping");
  EXPECT_EQ(rig.last_torque_write(), all_off());
}

}  // namespace
}  // namespace gaitd::commissioning
