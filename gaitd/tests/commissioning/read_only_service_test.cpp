// The read-only bus service on an emulated Feetech bus behind a
// pseudo-terminal. The service runs on the test's thread; its waits move the
// emulator's clock instead of sleeping, and the wait that finds the test's
// condition met sets the stop flag.
#include "gaitd/commissioning/read_only_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gaitd/commissioning/read_only_reading.hpp"
#include "json/writer.hpp"
#include "testing/feetech_emulator.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/feetech/feetech_packet.hpp"

namespace gaitd::read_only_service {
namespace {

using namespace std::chrono_literals;
namespace feetech = zorl_control::feetech;

// At one cycle per 20 ms the service runs 1000 / 20 = 50 times a second, which is the "hz" value
// the first test expects in the start line.
constexpr zorl::Duration SERVICE_PERIOD = 20ms;
// Ends in f3 because that is the fifth identity byte the firmware test puts in the IMU's
// registers. The test compares this text with both the published report and the logged field.
const std::string IDENTITY_ERROR =
    "expected FT6 IMU200 identity 06 00 00 00 f2, received [06, 00, 00, 00, f3]";
// A service that never meets the test's condition still ends.
constexpr int WAITS_AT_MOST = 20'000;

// Holds references to the emulator and the shared state, so both must outlive it. The service
// calls it on the test's own thread, which makes it the place where a running test looks at
// progress and ends the run.
class EmulatorWaiter final : public control::Waiter {
 public:
  EmulatorWaiter(testing::FeetechEmulator& emulator, SharedState& shared)
      : emulator_(emulator), shared_(shared) {}

  void stop_when(std::function<bool()> done) { done_ = std::move(done); }

  // A deadline already reached leaves the clock alone, but the call still counts as a wait and
  // still checks the test's condition.
  void sleep_until(zorl::Instant deadline) override {
    const zorl::Instant now = emulator_.clock().now();
    if (now < deadline) emulator_.advance_clock(deadline - now);
    // The count is raised first, so it covers waits made before the condition holds. Testing
    // `done_` before calling it matters because calling an empty std::function throws. A run that
    // hits the cap returns normally and then fails at the test's expectations instead of hanging.
    if (++waits_ >= WAITS_AT_MOST || (done_ && done_())) shared_.shutting_down.store(true);
  }

 private:
  testing::FeetechEmulator& emulator_;
  SharedState& shared_;
  std::function<bool()> done_;
  int waits_ = 0;
};

class ReadOnlyService : public ::testing::Test {
 protected:
  ReadOnlyService() {
    SharedStateInputs inputs;
    inputs.read_installed_set = [] { return std::nullopt; };
    shared = SharedState::create(std::move(inputs), emulator.clock()).value();
    waiter = std::make_unique<EmulatorWaiter>(emulator, *shared);
  }

  // Runs the service until `done` holds at one of its waits.
  void run_until(std::function<bool()> done) {
    // The condition has to be in place before run starts, because run does not return to the test
    // until the waiter has set the stop flag.
    waiter->stop_when(std::move(done));
    run(emulator.path(), SERVICE_PERIOD, *shared,
        {.clock = emulator.clock(), .waiter = *waiter, .root = root.path()});
  }

  // Copies the object out, so the result stays usable after the service publishes a newer report.
  // The pointer is null until a first report exists, so call this only after one has been
  // published.
  json::Object status() const { return shared->bus_report.load()->as_object(); }
  // Gives the member as JSON text: strings keep their quotes and numbers appear as digits. A
  // missing member gives absent without quotes, which cannot be confused with a JSON string of
  // that word.
  static std::string text(const json::Object& object, std::string_view name) {
    const json::Value* member = object.find(name);
    return member ? json::to_string(*member) : "absent";
  }
  // Also true for an empty log, so the test that uses it checks the number of sync reads as well.
  bool only_reads_were_sent() const {
    return std::ranges::all_of(emulator.request_log(), [](const testing::FeetechRequest& r) {
      return r.instruction == feetech::READ || r.instruction == feetech::SYNC_READ;
    });
  }
  std::size_t sync_reads() const {
    return std::ranges::count_if(emulator.request_log(), [](const testing::FeetechRequest& r) {
      return r.instruction == feetech::SYNC_READ;
    });
  }
  // Counts single reads of one byte at register 40, the address the tests use for torque. The size
  // is checked before the parameters are indexed, since other requests may carry fewer.
  std::size_t torque_reads(std::uint8_t id) const {
    return std::ranges::count_if(emulator.request_log(), [&](const testing::FeetechRequest& r) {
      return r.id == id && r.instruction == feetech::READ && r.params.size() == 2 &&
             r.params[0] == 40 && r.params[1] == 1;
    });
  }

  // Declared ahead of `shared` and `waiter` because the constructor body needs its clock. Members
  // are destroyed in reverse, so the waiter goes before the two objects it refers to.
  testing::FeetechEmulator emulator{testing::FeetechEmulatorOptions{
      .servo_ids = {READ_ONLY_JOINT_IDS.begin(), READ_ONLY_JOINT_IDS.end()}}};
  ::testing::TempFolder root{"read-only-service"};
  std::shared_ptr<SharedState> shared;
  std::unique_ptr<EmulatorWaiter> waiter;
};

TEST_F(ReadOnlyService, ReadsTheBusWithoutWritingAndStopsWhenAsked) {
  const std::array<std::uint8_t, 1> on{1};
  emulator.set_registers(22, 40, on);  // found with torque on, and left so
  // Servo 20 comes first in the sample, so these raw values are the ones checked on its front
  // entry below. The 75 is in tenths of a volt and is reported as 7.5.
  emulator.set_servo_status(20, 1500, -12, 75, 33);
  zorl::log::Capture capture;
  run_until([&] { return shared->cycles.load() >= 50; });

  const auto running =
      capture.with_message("gaitd native FT5 read-only service running; ALL motor writes blocked");
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].level, zorl::log::Level::warn);
  EXPECT_EQ(running[0].target, "gaitd::feetech_read_only");
  EXPECT_EQ(*running[0].field("build"), "590b986-feetech-ft6-readonly.2");
  EXPECT_EQ(*running[0].field("port"), emulator.path());
  EXPECT_EQ(*running[0].field("ids"),
            "[200, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 10, 11, 12, 13, 14]");
  EXPECT_EQ(*running[0].field("hz"), "50");
  const auto stopped =
      capture.with_message("native FT5 read-only service stopped; no motor writes issued");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].level, zorl::log::Level::info);
  EXPECT_TRUE(capture.with_message("native Feetech service waiting").empty());

  EXPECT_TRUE(emulator.sync_writes().empty());
  EXPECT_TRUE(only_reads_were_sent());
  // Exactly one sync read per cycle: the flag goes up in the wait after cycle 50, and no 51st read
  // may follow.
  EXPECT_EQ(sync_reads(), 50u);
  EXPECT_EQ(emulator.registers(22, 40, 1), std::vector<std::uint8_t>{1});
  EXPECT_EQ(shared->startup_failures.load(), 0u);

  const json::Object report = status();
  EXPECT_EQ(text(report, "phase"), R"("reading")");
  EXPECT_EQ(text(report, "total_cycles"), "50");
  const std::string torque = text(report, "torque_at_start");
  EXPECT_TRUE(torque.starts_with(R"([{"id":20,"torque_register_at_start":0},)"
                                 R"({"id":21,"torque_register_at_start":0},)"
                                 R"({"id":22,"torque_register_at_start":1},)"))
      << torque;
  // One entry per joint. The logged list has 16 IDs because it also holds 200, which has no torque
  // entry.
  EXPECT_EQ(report.find("torque_at_start")->as_array().size(), 15u);
  const json::Object& sample = report.find("last_sample")->as_object();
  EXPECT_EQ(text(sample, "cycle"), "50");
  const json::Object& first = sample.find("servos")->as_array().front().as_object();
  EXPECT_EQ(text(first, "joint"), R"("left_hip_yaw")");
  EXPECT_EQ(text(first, "position_raw"), "1500");
  EXPECT_EQ(text(first, "speed_raw"), "-12");
  EXPECT_EQ(text(first, "voltage_v"), "7.5");
  EXPECT_EQ(text(first, "temperature_c"), "33");
  // The emulated board's sequence advances with every read.
  EXPECT_EQ(text(sample.find("imu")->as_object(), "valid"), "true");
  EXPECT_TRUE(shared->sensors_live.load());
}

TEST_F(ReadOnlyService, AnotherImuFirmwareKeepsItWaitingAndWarnsOnEveryThirtiethAttempt) {
  const std::array<std::uint8_t, 5> ft6_f3{0x06, 0x00, 0x00, 0x00, 0xf3};
  emulator.set_registers(feetech::IMU_ID, 0, ft6_f3);
  zorl::log::Capture capture;
  std::uint32_t attempts_seen = 0;
  // Combined with &= below, so a single mismatch at any attempt keeps it false to the end.
  bool attempts_all_published = true;
  run_until([&] {
    const std::uint32_t attempts = shared->startup_failures.load();
    // Several waits may fall within one attempt, so the report is compared only when the count has
    // grown. By then it must already carry the new attempt number.
    if (attempts > attempts_seen) {
      attempts_seen = attempts;
      attempts_all_published &= text(status(), "attempt") == std::to_string(attempts);
    }
    // Going one past 60 takes in the third warning and shows that attempt 61 adds none.
    return attempts >= 61;
  });
  EXPECT_TRUE(attempts_all_published);
  const json::Object waiting = status();
  // Comparing the whole text fixes the set of members and their order, so an added or renamed
  // member fails here too.
  EXPECT_EQ(json::to_string(waiting),
            R"({"attempt":61,"build":"590b986-feetech-ft6-readonly.2",)"
            R"("error":")" +
                IDENTITY_ERROR +
                R"(",)"
                R"("ids":[200,20,21,22,23,24,30,31,32,33,34,10,11,12,13,14],"mode":"read_only",)"
                R"("phase":"waiting_for_bus","port":")" +
                emulator.path() + R"("})");
  std::vector<std::string> warned;
  for (const auto& warning : capture.with_message("native Feetech service waiting")) {
    EXPECT_EQ(warning.level, zorl::log::Level::warn);
    EXPECT_EQ(*warning.field("port"), emulator.path());
    EXPECT_EQ(*warning.field("error"), IDENTITY_ERROR);
    warned.push_back(*warning.field("attempt"));
  }
  EXPECT_EQ(warned, (std::vector<std::string>{"1", "30", "60"}));
  // A stop while waiting says nothing, and nothing was asked of the joints.
  EXPECT_TRUE(
      capture.with_message("native FT5 read-only service stopped; no motor writes issued").empty());
  EXPECT_EQ(sync_reads(), 0u);
  EXPECT_EQ(torque_reads(20), 0u);
  EXPECT_EQ(shared->cycles.load(), 0u);
}

TEST_F(ReadOnlyService, ASilentJointKeepsItWaitingUntilEveryTorqueRegisterIsRead) {
  emulator.set_silent(23, true);
  zorl::log::Capture capture;
  bool answered = false;
  run_until([&] {
    // Attempts 1 and 2 fail, then servo 23 starts to answer and attempt 3 succeeds. The read
    // counts below follow from that.
    if (!answered && shared->startup_failures.load() >= 2) {
      answered = true;
      emulator.set_silent(23, false);
    }
    return shared->cycles.load() >= 1;
  });
  ASSERT_TRUE(answered);
  const auto waiting = capture.with_message("native Feetech service waiting");
  ASSERT_EQ(waiting.size(), 1u) << "attempt 1 only";
  EXPECT_EQ(*waiting[0].field("error"), "bus transaction failed: Feetech ID 23 response timeout");
  // The servos before the silent one were read again on every attempt.
  EXPECT_EQ(torque_reads(20), 3u);
  // Two timeouts and one answer make three, so a timeout is not retried within an attempt.
  EXPECT_EQ(torque_reads(23), 3u);
  // Servo 24 is read after 23, so it is first reached on the third attempt.
  EXPECT_EQ(torque_reads(24), 1u);
  EXPECT_EQ(status().find("torque_at_start")->as_array().size(), 15u);
  EXPECT_EQ(text(status(), "phase"), R"("reading")");
  // Back to zero from 2 once the bus has come up.
  EXPECT_EQ(shared->startup_failures.load(), 0u);
}

TEST_F(ReadOnlyService, AStopFlagAlreadySetEndsItBeforeTheBus) {
  shared->shutting_down.store(true);
  zorl::log::Capture capture;
  // This condition would be checked at a wait, but the flag is already up, so the run has to end
  // without help from it.
  run_until([] { return true; });
  EXPECT_EQ(emulator.requests(), 0u);
  EXPECT_TRUE(capture.records().empty());
  // No report was published at all, so status() must not be called in this test.
  EXPECT_EQ(shared->bus_report.load(), nullptr);
}

}  // namespace
}  // namespace gaitd::read_only_service
