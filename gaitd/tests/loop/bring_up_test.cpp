// Bring-up of the hardware body against the emulated buses on pseudo-terminals,
// with a manual clock standing in for the seconds between attempts.
#include "gaitd/loop/bring_up.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "json/writer.hpp"
#include "testing/dynamixel_emulator.hpp"
#include "testing/feetech_emulator.hpp"
#include "testing/feetech_robot.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"

namespace gaitd::bring_up {
namespace {

using std::chrono::milliseconds;
using testing::DynamixelEmulator;

constexpr std::uint8_t WRITE = 0x03;

std::shared_ptr<SharedState> make_shared_state(const zorl::Clock& clock) {
  SharedStateInputs inputs;
  inputs.read_installed_set = [] { return std::nullopt; };
  return SharedState::create(std::move(inputs), clock).value();
}

// Steps the manual clock to each deadline, and sets the stop flag once
// `stop_after` attempts have failed (or at the first pause with 0).
class SteppedWaiter final : public control::Waiter {
 public:
  SteppedWaiter(zorl::ManualClock& clock, SharedState& shared, std::uint32_t stop_after)
      : clock_(clock), shared_(shared), stop_after_(stop_after) {}

  void sleep_until(zorl::Instant deadline) override {
    ++sleeps;
    // Moves the clock forward only; a deadline already passed leaves it as it is.
    if (deadline > clock_.now()) clock_.set(deadline);
    // Runs after the clock has moved, so the slice in which the flag goes up is still counted in
    // full. With 0 the unsigned comparison holds at once.
    if (shared_.startup_failures.load() >= stop_after_) shared_.shutting_down.store(true);
  }

  // Counts calls, that is slices of a pause, not failed attempts. Zero means that no pause was
  // begun.
  int sleeps = 0;

 private:
  zorl::ManualClock& clock_;
  SharedState& shared_;
  std::uint32_t stop_after_;
};

// Member order matters: `shared` is built from `clock`, so the clock must come first. The sleep
// seam captures `this`, so a copied or moved rig would still record into the old one; keep it in
// place.
struct BringUpRig {
  zorl::ManualClock clock;
  std::shared_ptr<SharedState> shared = make_shared_state(clock);
  zorl::log::Capture log;
  testing::TempFolder folder{"bring-up"};
  std::vector<zorl::Duration> dynamixel_sleeps;
  // Pauses inside a Dynamixel attempt are recorded instead of slept. Tests change single seams
  // before they start an attempt.
  PortSeams seams{
      .dynamixel_sleep = [this](zorl::Duration d) { dynamixel_sleeps.push_back(d); },
      // Long enough that a loaded machine never passes for a silent servo.
      .dynamixel_timeout = milliseconds(250),
  };

  // Returns the attempt numbers of the matching lines in log order, with a dash for a line that
  // has no such field.
  std::vector<std::string> attempts_logged(std::string_view message) const {
    std::vector<std::string> out;
    for (const auto& line : log.with_message(message))
      out.push_back(line.field("attempt").value_or("-"));
    return out;
  }
  // The JSON text of startup step 2, or an empty string if the document has no such step.
  std::string step2() const {
    const json::Value& doc = *shared->startup.borrow();
    const json::Value* step = doc.as_object().find("steps")->as_object().find("2");
    return step ? json::to_string(*step) : "";
  }
  // An empty string means that nothing has been published, which some tests expect.
  std::string bus_report() const {
    auto report = shared->bus_report.load();
    return report ? json::to_string(*report) : "";
  }
};

// Sets the protocol and port and leaves the rest at their defaults, fast sync read among them.
gaitd_params::Bus dynamixel_on(const std::string& port) {
  return gaitd_params::Bus{.protocol = gaitd_params::BusProtocol::dynamixel, .port = port};
}

// --- the waiting start-up ---------------------------------------------------

TEST(BusStartup, WaitsASecondPerAttemptAndLogsEveryThirtiethUntilStopped) {
  BringUpRig rig;
  // Nothing exists at this path in the fresh folder, so opening the port fails on every attempt.
  const auto bus = dynamixel_on((rig.folder / "no-such-uart").string());
  SteppedWaiter waiter(rig.clock, *rig.shared, 61);
  const zorl::Instant began = rig.clock.now();

  auto body = wait_for_body(bus, *rig.shared, rig.clock, waiter, rig.seams);

  EXPECT_FALSE(body);
  EXPECT_EQ(rig.shared->startup_failures.load(), 61u);
  // The stop flag went up during the 61st pause and ended it at once.
  EXPECT_EQ(rig.clock.now() - began, std::chrono::seconds(60) + control::STOP_CHECK);
  // Attempts are numbered by how many came before, so the first is 0 and the 61 failures are
  // attempts 0 to 60.
  EXPECT_EQ(rig.attempts_logged("cannot open the bus; waiting"),
            (std::vector<std::string>{"0", "30", "60"}));
  EXPECT_EQ(rig.step2(), fmt::format(R"({{"detail":"{}","status":"starting"}})", STARTING_DETAIL));
}

TEST(BusStartup, WithServoPowerOffTheCountGrowsOncePerSecondAndOnlyTheFirstLogs) {
  BringUpRig rig;
  DynamixelEmulator emulator;
  // The port opens but no joint replies, so the failure comes from the servos and not from the
  // port.
  for (std::uint8_t id : zorl_control::bus::DYNAMIXEL_JOINT_IDS) emulator.set_silent(id, true);
  rig.seams.dynamixel_timeout = milliseconds(10);  // nothing answers whatever the time-out
  // The count the waiter sees at the start of each second of waiting.
  std::vector<std::uint32_t> counts;
  // Ends the wait after three counts. It is called once per slice, so it has to pick out the
  // slices that start a new second.
  class CountingWaiter final : public control::Waiter {
   public:
    CountingWaiter(BringUpRig& rig, std::vector<std::uint32_t>& counts)
        : rig_(rig), counts_(counts), start_(rig.clock.now()) {}
    void sleep_until(zorl::Instant deadline) override {
      // The difference is in nanoseconds, so a remainder of zero marks a whole second since the
      // start. The attempts themselves do not move the manual clock, so pauses begin at exactly 0,
      // 1 and 2 s and see counts 1, 2 and 3.
      const auto into_second = (rig_.clock.now() - start_).count() % 1'000'000'000;
      if (into_second == 0) counts_.push_back(rig_.shared->startup_failures.load());
      rig_.clock.set(deadline);
      if (counts_.size() == 3) rig_.shared->shutting_down.store(true);
    }

   private:
    BringUpRig& rig_;
    std::vector<std::uint32_t>& counts_;
    const zorl::Instant start_;
  } waiter(rig, counts);

  EXPECT_FALSE(
      wait_for_body(dynamixel_on(emulator.path()), *rig.shared, rig.clock, waiter, rig.seams));
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(rig.attempts_logged("motor register check failed; waiting, is servo power on?"),
            (std::vector<std::string>{"0"}));
}

TEST(BusStartup, TheStopFlagEndsThePauseWithinOneSlice) {
  BringUpRig rig;
  const auto bus = dynamixel_on((rig.folder / "no-such-uart").string());
  // With 0 the flag goes up in the first slice, so what is measured is how soon the pause notices
  // it.
  SteppedWaiter waiter(rig.clock, *rig.shared, 0);
  const zorl::Instant began = rig.clock.now();

  EXPECT_FALSE(wait_for_body(bus, *rig.shared, rig.clock, waiter, rig.seams));
  EXPECT_EQ(waiter.sleeps, 1);
  EXPECT_EQ(rig.clock.now() - began, control::STOP_CHECK);
  // The count is 1 because the attempt comes before the pause; the stop did not prevent it.
  EXPECT_EQ(rig.shared->startup_failures.load(), 1u);
}

TEST(BusStartup, AStopBeforeTheFirstAttemptTouchesNoBus) {
  BringUpRig rig;
  DynamixelEmulator emulator;
  rig.shared->shutting_down.store(true);
  SteppedWaiter waiter(rig.clock, *rig.shared, 0);

  EXPECT_FALSE(
      wait_for_body(dynamixel_on(emulator.path()), *rig.shared, rig.clock, waiter, rig.seams));
  // The emulator would have answered, so an empty log shows that the flag is checked before the
  // first attempt.
  EXPECT_TRUE(emulator.requests().empty());
  EXPECT_EQ(waiter.sleeps, 0);
}

TEST(BusStartup, ABodyResetsTheAttemptCount) {
  BringUpRig rig;
  DynamixelEmulator emulator;
  // Starts from a count other than zero, so that the zero expected below can only come from the
  // reset.
  rig.shared->startup_failures.store(7);
  SteppedWaiter waiter(rig.clock, *rig.shared, 1000);

  auto body =
      wait_for_body(dynamixel_on(emulator.path()), *rig.shared, rig.clock, waiter, rig.seams);

  ASSERT_TRUE(body);
  // The opposite of the Feetech body further down, which holds Feetech and reports no effort.
  EXPECT_FALSE(body->holds_feetech());
  EXPECT_TRUE(body->reports_effort());
  EXPECT_EQ(rig.shared->startup_failures.load(), 0u);
  EXPECT_EQ(waiter.sleeps, 0);
}

// --- one Dynamixel attempt --------------------------------------------------

TEST(DynamixelAttempt, WithServoPowerOffOnlyEveryThirtiethAttemptLogs) {
  BringUpRig rig;
  DynamixelEmulator emulator;
  for (std::uint8_t id : zorl_control::bus::DYNAMIXEL_JOINT_IDS) emulator.set_silent(id, true);
  // Nothing answers whatever the time-out: short ones keep the test quick.
  rig.seams.dynamixel_timeout = milliseconds(10);
  const char* power_hint = "motor register check failed; waiting, is servo power on?";
  // Values on both sides of the gate: 0, 30 and 60 are multiples of 30 and log, while 1, 29 and 31
  // stay quiet.
  for (std::uint64_t made : {0, 1, 29, 30, 31, 60}) {
    // Cleared so that the line count belongs to this attempt alone.
    rig.log.clear();
    EXPECT_FALSE(attempt(dynamixel_on(emulator.path()), made, rig.shared.get(), rig.seams));
    const auto lines = rig.log.with_message(power_hint);
    EXPECT_EQ(lines.size(), made % 30 == 0 ? 1u : 0u) << "attempt " << made;
    if (!lines.empty()) {
      EXPECT_EQ(lines[0].level, zorl::log::Level::error);
      EXPECT_EQ(lines[0].field("attempt"), std::to_string(made));
    }
    EXPECT_TRUE(
        rig.log.with_message("cannot ping the servos; waiting, is servo power on?").empty());
  }
  // The Dynamixel attempt publishes nothing.
  EXPECT_EQ(rig.bus_report(), "");
}

TEST(DynamixelAttempt, TwoMissingServosAreNeverGuessedAt) {
  BringUpRig rig;
  DynamixelEmulator emulator;
  // A replacement is there to be adopted, so what holds the attempt back is that two IDs are
  // missing and nothing tells which one it should take.
  emulator.add_factory_servo();
  emulator.set_silent(11, true);
  emulator.set_silent(23, true);

  EXPECT_FALSE(attempt(dynamixel_on(emulator.path()), 0, rig.shared.get(), rig.seams));

  const auto lines = rig.log.with_message(
      "several servos are missing; a replacement can only be adopted one at a time, waiting");
  ASSERT_EQ(lines.size(), 1u);
  // Neither numeric order nor the order in which the two were silenced above, so a change in how
  // the list is built shows here.
  EXPECT_EQ(lines[0].field("missing"), "[23, 11]");
  // The factory ID is not even probed: no request of any kind may go to it.
  for (const auto& request : emulator.requests()) {
    EXPECT_NE(request.id, DynamixelEmulator::FACTORY_ID);
  }
  EXPECT_TRUE(emulator.present(DynamixelEmulator::FACTORY_ID));
}

TEST(DynamixelAttempt, AFactoryFreshReplacementIsAdoptedInTheSameAttempt) {
  BringUpRig rig;
  DynamixelEmulator emulator;
  emulator.remove(12);
  // The new servo listens at 57600 baud while the bus runs at 1000000, so adoption has to change
  // its rate as well as its ID.
  emulator.add_factory_servo(57'600);

  // Attempt 5 is not a multiple of 30, so the adoption line expected below is not subject to that
  // gate.
  auto body = attempt(dynamixel_on(emulator.path()), 5, rig.shared.get(), rig.seams);

  ASSERT_TRUE(body);
  EXPECT_TRUE(emulator.present(12));
  EXPECT_FALSE(emulator.present(DynamixelEmulator::FACTORY_ID));
  EXPECT_EQ(emulator.baud_of(12), 1'000'000u);
  EXPECT_EQ(rig.log.with_message("replacement servo adopted").size(), 1u);
  // The register check follows the adoption in the same attempt and covers the new servo too.
  EXPECT_EQ(rig.log.with_message("motor registers already correct").size(), 1u);
}

TEST(DynamixelAttempt, MissingServoWithNothingAtTheFactoryId) {
  BringUpRig rig;
  DynamixelEmulator emulator;
  emulator.set_silent(12, true);

  EXPECT_FALSE(attempt(dynamixel_on(emulator.path()), 0, rig.shared.get(), rig.seams));
  const auto lines = rig.log.with_message(
      "servo missing and nothing answers at factory defaults (id 1, 57600 baud); is it plugged "
      "in? waiting");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("id"), "12");
  // The search at 57600 baud must put the host back to the bus rate, or the next attempt could not
  // talk to the other servos.
  EXPECT_EQ(emulator.host_baud(), 1'000'000u);
}

TEST(DynamixelAttempt, RegisterVerdictOnEverySuccessfulAttempt) {
  BringUpRig rig;
  DynamixelEmulator emulator;
  // 31 is not a multiple of 30, so this line appears where the waiting lines would be held back.
  for (std::uint64_t made : {0, 31}) {
    rig.log.clear();
    auto body = attempt(dynamixel_on(emulator.path()), made, rig.shared.get(), rig.seams);
    ASSERT_TRUE(body);
    EXPECT_EQ(rig.log.with_message("motor registers already correct").size(), 1u) << made;
  }

  // A knee that lost its homing offset is put right, and said so at any attempt.
  emulator.set_value(23, 20, 4, 0);
  // A second wrong register on another servo, so the corrected count below must come to 2.
  emulator.set_value(14, 9, 1, 250);
  rig.log.clear();
  ASSERT_TRUE(attempt(dynamixel_on(emulator.path()), 31, rig.shared.get(), rig.seams));
  const auto corrected = rig.log.with_message("motor registers corrected");
  ASSERT_EQ(corrected.size(), 1u);
  EXPECT_EQ(corrected[0].field("corrected"), "2");
  EXPECT_EQ(emulator.value(23, 20, 4), -512);
  EXPECT_EQ(emulator.value(14, 9, 1), 0);
}

TEST(DynamixelAttempt, PlainSyncReadIsSaidOnGatedAttempts) {
  BringUpRig rig;
  DynamixelEmulator emulator;
  auto bus = dynamixel_on(emulator.path());
  bus.fast_sync_read = false;
  const char* line = "bus.fast_sync_read is off; every sync read is a plain one";
  ASSERT_TRUE(attempt(bus, 0, rig.shared.get(), rig.seams));
  EXPECT_EQ(rig.log.with_message(line).size(), 1u);
  ASSERT_TRUE(attempt(bus, 1, rig.shared.get(), rig.seams));
  // The log is not cleared in between, so this is still the line from attempt 0; attempt 1 added
  // none.
  EXPECT_EQ(rig.log.with_message(line).size(), 1u);
}

// --- one native Feetech attempt ---------------------------------------------

using testing::commissioned_calibration_text;

// An empty calibration stands for a robot that has no file configured.
gaitd_params::Bus feetech_on(const std::string& port,
                             std::optional<std::filesystem::path> calibration) {
  return gaitd_params::Bus{.protocol = gaitd_params::BusProtocol::feetech,
                           .feetech_calibration = std::move(calibration),
                           .port = port};
}

TEST(FeetechAttempt, WithoutACalibrationFileItWaitsAndSaysHowToGetOne) {
  BringUpRig rig;
  const auto bus = feetech_on("/dev/ttyS2", std::nullopt);
  // Both attempts publish the step and the report, but only attempt 0 logs. Someone watching the
  // status sees the reason even while the log is quiet.
  for (std::uint64_t made : {0, 1}) {
    rig.log.clear();
    EXPECT_FALSE(attempt(bus, made, rig.shared.get(), rig.seams));
    EXPECT_EQ(rig.step2(),
              fmt::format(R"({{"detail":"{}","status":"waiting"}})", NO_CALIBRATION_TEXT));
    EXPECT_EQ(rig.bus_report(),
              fmt::format(R"({{"build":"1fa8438-feetech-ft6-control.43","error":"{}",)"
                          R"("mode":"motion","phase":"waiting_for_bus","port":"/dev/ttyS2"}})",
                          NO_CALIBRATION_TEXT));
    const auto lines = rig.log.with_message("hardware initialization waiting");
    ASSERT_EQ(lines.size(), made == 0 ? 1u : 0u);
    if (made == 0) {
      EXPECT_EQ(lines[0].level, zorl::log::Level::warn);
      EXPECT_EQ(lines[0].field("error"), NO_CALIBRATION_TEXT);
      EXPECT_EQ(lines[0].field("port"), "/dev/ttyS2");
      EXPECT_EQ(lines[0].field("attempt"), "0");
    }
  }
  // The calibration report is left unset when an attempt fails.
  EXPECT_FALSE(rig.shared->calibration_report.load());
}

TEST(FeetechAttempt, CalibrationProblemsAreTheReasonBeforeThePortIsOpened) {
  BringUpRig rig;
  const auto absent = rig.folder / "absent.toml";
  // A number where the joints are expected: the file is valid TOML and fails on the type, with its
  // path at the start of the reason.
  const auto broken = rig.folder.write("broken.toml", "joints = 3\n");
  const auto unfinished = rig.folder.write("unfinished.toml", commissioned_calibration_text(false));
  struct Case {
    std::filesystem::path file;
    std::string reason_starts;
  };
  const Case cases[] = {
      {absent, absent.string() + ": "},
      {broken, broken.string() + ": invalid type"},
      {unfinished, "Feetech"},
  };
  // The port does not exist: a reason about it would mean it was opened.
  const auto port = (rig.folder / "no-such-uart").string();
  for (const Case& c : cases) {
    EXPECT_FALSE(attempt(feetech_on(port, c.file), 0, rig.shared.get(), rig.seams));
    auto report = rig.shared->bus_report.load();
    ASSERT_TRUE(report);
    const std::string error = report->as_object().find("error")->as_string();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(c.reason_starts, 0), 0u) << error;
    EXPECT_EQ(error.find(port), std::string::npos) << error;
  }
}

TEST(FeetechAttempt, ANativeBodyComesUpWithTorqueConfirmedOff) {
  BringUpRig rig;
  testing::FeetechEmulator emulator;
  // Timing on the Feetech side follows the emulator's clock, apart from the rig's manual clock.
  // The emulator is declared before the body and so outlives it.
  rig.seams.feetech_clock = &emulator.clock();
  const auto file = rig.folder.write("zo1910-calibration.toml", commissioned_calibration_text());

  auto body = attempt(feetech_on(emulator.path(), file), 0, rig.shared.get(), rig.seams);

  ASSERT_TRUE(body) << rig.bus_report();
  EXPECT_TRUE(body->holds_feetech());
  EXPECT_FALSE(body->reports_effort());
  ASSERT_TRUE(body->status_flags());
  // Comparing with a filled optional makes an unknown torque state fail as well as torque on.
  EXPECT_EQ(body->status_flags()->torque, std::optional<bool>(false));
  const auto lines = rig.log.with_message(
      "native Feetech selected; startup torque OFF confirmed; init/enable remains explicit");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, zorl::log::Level::warn);

  auto report = rig.shared->calibration_report.load();
  ASSERT_TRUE(report);
  const json::Object& fields = report->as_object();
  EXPECT_EQ(fields.find("calibration_path")->as_string(), file.string());
  // Present but null, not left out, so readers of the report can count on the member.
  EXPECT_TRUE(fields.find("motion_validation")->is_null());
  EXPECT_TRUE(fields.find("uncalibrated_joints")->as_array().empty());
  EXPECT_EQ(fields.find("note")->as_string(),
            "Capture uses a manually known joint angle; encoder center is not joint zero.");
  // Nothing is published as waiting once the body is there.
  EXPECT_EQ(rig.bus_report(), "");
}

// An attempt sends such a request at most four times. With three bad replies the fourth is good
// and the body comes up; with four bad ones the attempt gives up, again after four requests.
TEST(FeetechAttempt, ACorruptedReplyIsTriedAgainBeforeTheAttemptWaits) {
  constexpr std::uint8_t SYNC_READ = 0x82;
  constexpr std::uint8_t READ = 0x02;
  struct Case {
    const char* name;
    std::uint8_t instruction, start, corrupted_device;
    int corrupted;  // the first this many such requests get a bad checksum
    bool body;
    int sent;  // such requests in the attempt
  };
  const Case cases[] = {
      {"torque readback, three corrupted", SYNC_READ, 40, 3, 3, true, 4},
      {"torque readback, four corrupted", SYNC_READ, 40, 3, 4, false, 4},
      {"IMU identity, three corrupted", READ, 0, testing::FeetechEmulator::IMU_ID, 3, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BringUpRig rig;
    testing::FeetechEmulator emulator;
    rig.seams.feetech_clock = &emulator.clock();
    int seen = 0;
    emulator.set_on_request([&](const testing::FeetechRequest& request) {
      // The instruction is compared first, so front() is not called on other kinds of request,
      // whose parameters may be empty.
      if (request.instruction != c.instruction || request.params.front() != c.start) return;
      // Set as each matching request arrives, before its reply. With three to corrupt, requests 1
      // to 3 turn the fault on and the fourth turns it off.
      emulator.set_bad_checksum(c.corrupted_device, ++seen <= c.corrupted);
    });
    const auto file = rig.folder.write("zo1910-calibration.toml", commissioned_calibration_text());

    auto body = attempt(feetech_on(emulator.path(), file), 0, rig.shared.get(), rig.seams);

    EXPECT_EQ(body.has_value(), c.body) << rig.bus_report();
    EXPECT_EQ(seen, c.sent);
  }
}

TEST(FeetechAttempt, ANoisyLineBringsTheBodyUpWithinTenSeconds) {
  BringUpRig rig;
  // One reply byte in a hundred corrupted, from the first request on.
  testing::FeetechEmulator emulator({.seed = 20261217});
  emulator.set_corruption_rate(0.01);
  rig.seams.feetech_clock = &emulator.clock();
  const auto file = rig.folder.write("zo1910-calibration.toml", commissioned_calibration_text());
  // Gives up after ten failed attempts, so a body that never comes up fails the test instead of
  // looping.
  SteppedWaiter waiter(rig.clock, *rig.shared, 10);
  const zorl::Instant began = rig.clock.now();

  auto body =
      wait_for_body(feetech_on(emulator.path(), file), *rig.shared, rig.clock, waiter, rig.seams);

  ASSERT_TRUE(body) << rig.bus_report();
  // The manual clock moves only in pauses, so this limits the waiting between attempts and not the
  // time spent on the bus.
  EXPECT_LT(rig.clock.now() - began, std::chrono::seconds(10));
  EXPECT_EQ(body->status_flags()->torque, std::optional<bool>(false));
  RecordProperty("waiting_attempts", waiter.sleeps);
}

TEST(FeetechAttempt, ABusFailureIsAWaitingReasonToo) {
  BringUpRig rig;
  testing::FeetechEmulator emulator;
  rig.seams.feetech_clock = &emulator.clock();
  // The calibration file is good and the port opens, so the reason has to come from the bus
  // itself.
  emulator.set_silent(testing::FeetechEmulator::IMU_ID, true);
  const auto file = rig.folder.write("zo1910-calibration.toml", commissioned_calibration_text());

  EXPECT_FALSE(attempt(feetech_on(emulator.path(), file), 0, rig.shared.get(), rig.seams));
  EXPECT_EQ(rig.log.with_message("hardware initialization waiting").size(), 1u);
  EXPECT_NE(rig.bus_report().find(R"("phase":"waiting_for_bus")"), std::string::npos);
  // Even with a valid calibration file, its report is not published until the body is up.
  EXPECT_FALSE(rig.shared->calibration_report.load());
}

}  // namespace
}  // namespace gaitd::bring_up
