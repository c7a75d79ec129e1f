// The read-only service's cycles, fed Sync Read outcomes on a manual clock:
// what they count, when the report goes out, what is logged, and what the
// shared health fields show.
#include "gaitd/commissioning/read_only_reading.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gaitd/pacing/tick_schedule.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "testing/temp_folder.hpp"
#include "zorl/log.hpp"

namespace gaitd::read_only_service {
namespace {

using namespace std::chrono_literals;
namespace feetech = zorl_control::feetech;
using zorl_control::io::BusError;

// Fifty cycles fill one second, which the expected rates and the reports at multiples of 50 rest
// on.
constexpr zorl::Duration PERIOD = 20ms;
// The part after the colon is the message given in `failed()`; the prefix comes from the error's
// text form. Change the two together.
const std::string READ_ERROR = "bus transaction failed: Feetech Sync Read timed out";

// Bytes 0 to 11 are the payload a0 to ab, byte 12 the sequence and byte 13 the status; the rest
// stay zero. The rising payload would show a wrong offset or order in the hex text.
std::vector<std::uint8_t> imu_block(std::uint8_t sequence, std::uint8_t status = 0) {
  std::vector<std::uint8_t> block(feetech::BLOCK_BYTES, 0);
  for (std::size_t i = 0; i < 12; ++i) block[i] = static_cast<std::uint8_t>(0xa0 + i);
  block[12] = sequence;
  block[13] = status;
  return block;
}

// Position 2048 + id, speed -3 (sign bit 15), 7.4 V, 31 °C.
std::vector<std::uint8_t> servo_block(std::uint8_t id) {
  std::vector<std::uint8_t> block(feetech::BLOCK_BYTES, 0);
  // ID 20 gives 2068, sent as 0x14, 0x08. A position that depends on the ID shows when a reply is
  // assigned to the wrong joint.
  const int position = 2048 + id;
  block[0] = static_cast<std::uint8_t>(position & 0xff);
  block[1] = static_cast<std::uint8_t>(position >> 8);
  // Low byte 3 and high byte 0x80: the top bit is the sign and the rest the magnitude, so this
  // reads as -3 and not as a two's complement number.
  block[2] = 3;
  block[3] = 0x80;
  // In tenths of a volt.
  block[6] = 74;
  block[7] = 31;
  return block;
}

// The part of the trace that good and failed reads share. The elapsed time is filled in by the
// rig's `cycle`, which knows how long the read took.
feetech::SyncReadTrace status_trace() {
  feetech::SyncReadTrace trace;
  trace.address = 56;
  trace.length = 15;
  trace.request_sent = true;
  return trace;
}

// A complete round: the IMU block and one block for each joint ID. A bad `imu_status` leaves the
// read itself successful, which is how the tests separate IMU faults from communication failures.
SyncReadOutcome answered(std::uint8_t sequence, std::uint8_t imu_status = 0) {
  feetech::SyncReadResult replies;
  replies[feetech::IMU_ID] = imu_block(sequence, imu_status);
  for (std::uint8_t id : READ_ONLY_JOINT_IDS) replies[id] = servo_block(id);
  return {std::move(replies), status_trace()};
}

// The trace carries one bad checksum and nine discarded bytes even though the read failed, so the
// window's sums can be checked against the number of failures.
SyncReadOutcome failed(std::vector<std::uint8_t> missing = {23}) {
  feetech::SyncReadTrace trace = status_trace();
  trace.missing_ids = std::move(missing);
  trace.bad_checksums = 1;
  trace.discarded = 9;
  trace.deadline_exceeded = true;
  return {std::unexpected(BusError::bus("Feetech Sync Read timed out")), trace};
}

// The service's schedule over a manual clock: each cycle starts `late` after
// its tick and its read takes `read_time`, which the trace reports.
class ReadingRig : public ::testing::Test {
 protected:
  void SetUp() override {
    SharedStateInputs inputs;
    inputs.read_installed_set = [] { return std::nullopt; };
    shared = SharedState::create(std::move(inputs), clock).value();
    // Puts 5 s between the creation of the shared state and the first cycle, so that times counted
    // from `started_at` can't be mistaken for times counted from the start of reading.
    clock.advance(5s);
  }

  // Built at first use, so a test can write a driver file or start a log capture beforehand. The
  // schedule is created at the same moment, which makes the first tick due at once.
  Reading& reading() {
    if (!reading_) {
      json::Array torque = {json::Object{{"id", 20}, {"torque_register_at_start", 0}}};
      reading_ = std::make_unique<Reading>(
          ReadingSettings{.port = port, .period = PERIOD, .root = root.path()}, torque, *shared,
          clock);
      schedule_.emplace(clock.now(), PERIOD);
    }
    return *reading_;
  }

  // True when the cycle published a report.
  bool cycle(SyncReadOutcome outcome, zorl::Duration read_time = 1ms, zorl::Duration late = 0ms) {
    // Has to come first: it also creates the schedule used on the next line.
    Reading& service = reading();
    const zorl::Instant due = schedule_->due();
    clock.set(due + late);
    // Holding the old pointer keeps its object alive, so a new report can't reuse its address and
    // pass for the same one in the comparison at the end.
    const auto before = shared->bus_report.load();
    // The clock moves inside the read callback, so the service sees the time pass between the
    // start and the end of its read, and the trace reports that same duration.
    service.cycle(due, [&] {
      clock.advance(read_time);
      outcome.trace.elapsed_us = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(read_time).count());
      return std::move(outcome);
    });
    // Advanced from the time after the read, so ticks that passed in the meantime are skipped and
    // not caught up.
    schedule_->advance(clock.now());
    return shared->bus_report.load() != before;
  }

  // Cycles numbered from 1; returns the numbers that published.
  std::vector<std::uint64_t> cycles(std::uint64_t count,
                                    const std::function<SyncReadOutcome(std::uint64_t)>& outcome) {
    std::vector<std::uint64_t> published;
    for (std::uint64_t i = 0; i < count; ++i) {
      // Taken from the service's own count and not from `i`, so the numbering goes on across
      // several calls and counts cycles run directly too.
      const std::uint64_t number = shared->cycles.load() + 1;
      if (cycle(outcome(number))) published.push_back(number);
    }
    return published;
  }
  static SyncReadOutcome fresh(std::uint64_t number) {
    // The cast wraps from 255 to 0 and still changes with each cycle, so long runs hold no
    // repeated sequence.
    return answered(static_cast<std::uint8_t>(number));
  }

  const json::Object& report() {
    // The member keeps the report alive for the references handed out. They last until the next
    // call that loads a newer report, so take them again after running a cycle that publishes.
    report_ = shared->bus_report.load();
    return report_->as_object();
  }
  // A missing member is recorded as a failure and answered with a static null, so the caller gets
  // a valid reference and no null pointer is followed.
  static const json::Value& at(const json::Object& object, std::string_view name) {
    const json::Value* member = object.find(name);
    EXPECT_TRUE(member) << name;
    static const json::Value null;
    return member ? *member : null;
  }
  const json::Object& window() { return at(report(), "window").as_object(); }

  zorl::ManualClock clock;
  std::shared_ptr<SharedState> shared;
  std::string port = "/dev/ttyS2";
  ::testing::TempFolder root{"read-only-reading"};

 private:
  // Declared after the clock and the shared state, which it refers to, so it is destroyed before
  // them.
  std::unique_ptr<Reading> reading_;
  std::optional<control::TickSchedule> schedule_;
  std::shared_ptr<const json::Value> report_;
};

// Of a hundred cycles, 1 is published as the first, 7 because it failed, and 50 and 100 as
// multiples of fifty. The checks after that read the report of cycle 100 and show what it still
// carries from cycle 7.
TEST_F(ReadingRig, ReportsOnTheFirstCycleEveryFiftiethAndEveryFailedOne) {
  const auto published = cycles(100, [](std::uint64_t n) { return n == 7 ? failed() : fresh(n); });
  EXPECT_EQ(published, (std::vector<std::uint64_t>{1, 7, 50, 100}));
  EXPECT_EQ(shared->cycles.load(), 100u);

  const json::Object& last = report();
  EXPECT_EQ(json::to_string(at(last, "build")), R"("590b986-feetech-ft6-readonly.2")");
  EXPECT_EQ(at(last, "mode").as_string(), "read_only");
  EXPECT_EQ(at(last, "phase").as_string(), "reading");
  EXPECT_EQ(at(last, "port").as_string(), port);
  EXPECT_EQ(at(last, "baud").as_unsigned(), 1000000u);
  EXPECT_EQ(at(last, "target_hz").as_number(), 50.0);
  EXPECT_FALSE(at(last, "calibrated").as_bool());
  EXPECT_TRUE(at(last, "motor_writes_blocked").as_bool());
  EXPECT_EQ(json::to_string(at(last, "ids")), "[200,20,21,22,23,24,30,31,32,33,34,10,11,12,13,14]");
  EXPECT_EQ(json::to_string(at(last, "torque_at_start")),
            R"([{"id":20,"torque_register_at_start":0}])");
  EXPECT_EQ(at(last, "total_cycles").as_unsigned(), 100u);
  EXPECT_EQ(at(last, "total_success").as_unsigned(), 99u);
  EXPECT_EQ(at(last, "total_communication_failures").as_unsigned(), 1u);
  EXPECT_EQ(at(last, "total_imu_faults").as_unsigned(), 0u);
  EXPECT_TRUE(at(last, "last_cycle_error").is_null());
  // Stays null until a full window of 3000 cycles has been closed.
  EXPECT_TRUE(at(last, "last_3000").is_null());
  const auto since_start =
      std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - shared->started_at);
  // Cycle 100 starts 1980 ms after the first and reads for 1 ms. With the 5 s from SetUp the stamp
  // is 6,981,000 microseconds.
  EXPECT_EQ(at(last, "updated_at_us").as_unsigned(),
            static_cast<std::uint64_t>(since_start.count()));

  // The failure stays the last one, and the window's first.
  const std::string failure = R"({"cycle":7,"error":")" + READ_ERROR + R"(","trace":)";
  EXPECT_TRUE(json::to_string(at(last, "last_failure")).starts_with(failure));
  // With one failure so far the last of the run and the first of the window are the same; they
  // part once a second one comes.
  EXPECT_EQ(at(last, "last_failure"), at(window(), "first_failure"));
  EXPECT_EQ(json::to_string(at(window(), "missing_by_id")), R"({"23":1})");
  EXPECT_EQ(at(window(), "bad_checksums").as_unsigned(), 1u);
  EXPECT_EQ(at(window(), "discarded_bytes").as_unsigned(), 9u);
  EXPECT_EQ(at(window(), "communication_failures").as_unsigned(), 1u);
  EXPECT_EQ(at(window(), "cycles").as_unsigned(), 100u);
  EXPECT_TRUE(at(window(), "uart_start").is_null()) << "no driver file in this root";

  // The sample of the last good cycle, the servos in joint order.
  const json::Object& sample = at(last, "last_sample").as_object();
  EXPECT_EQ(at(sample, "cycle").as_unsigned(), 100u);
  EXPECT_TRUE(at(sample, "imu_error").is_null());
  const json::Array& servos = at(sample, "servos").as_array();
  ASSERT_EQ(servos.size(), 15u);
  // Shows the decoded form of `servo_block(20)`: position 2048 + 20 and the signed speed.
  EXPECT_EQ(json::to_string(servos[0]),
            R"({"current_raw":0,"id":20,"joint":"left_hip_yaw","load_raw":0,"moving":false,)"
            R"("position_raw":2068,"speed_raw":-3,"temperature_c":31,"voltage_v":7.4})");
  EXPECT_EQ(at(servos[14].as_object(), "joint").as_string(), "right_ankle");
  EXPECT_EQ(json::to_string(at(sample, "imu")),
            R"({"age_ms":null,"age_upper_bound_ms":30,"id":200,)"
            R"("payload_12_hex":"a0a1a2a3a4a5a6a7a8a9aaab","ready":true,"sequence":100,)"
            R"("sequence_bits":8,"status":0,"valid":true})");
}

TEST_F(ReadingRig, AFailedCycleIsPublishedWithItsErrorAndKeepsTheLastSample) {
  cycles(6, fresh);
  EXPECT_TRUE(cycle(failed({21, 23})));
  const json::Object& seventh = report();
  EXPECT_EQ(at(seventh, "last_cycle_error").as_string(), READ_ERROR);
  // A failed read brings no new sample, so the report keeps the one from cycle 6 and its cycle
  // number tells the reader how old it is.
  EXPECT_EQ(at(at(seventh, "last_sample").as_object(), "cycle").as_unsigned(), 6u);
  EXPECT_EQ(json::to_string(at(window(), "missing_by_id")), R"({"21":1,"23":1})");
  EXPECT_EQ(shared->consecutive_errors.load(), 1u);
  EXPECT_FALSE(shared->sensors_live.load());
  EXPECT_TRUE(cycle(failed()));
  EXPECT_EQ(shared->consecutive_errors.load(), 2u);
  EXPECT_EQ(json::to_string(at(window(), "missing_by_id")), R"({"21":1,"23":2})");
  // A second failure leaves the window's first at cycle 7 and moves the last to cycle 8, while ID
  // 23, missing in both, counts 2.
  EXPECT_EQ(at(at(window(), "first_failure").as_object(), "cycle").as_unsigned(), 7u);
  EXPECT_EQ(at(at(report(), "last_failure").as_object(), "cycle").as_unsigned(), 8u);
  // Cycle 9 succeeds and is no multiple of fifty, so no report goes out. The shared health fields
  // change all the same: they follow each cycle, not the reports.
  EXPECT_FALSE(cycle(fresh(9)));
  EXPECT_EQ(shared->consecutive_errors.load(), 0u);
  EXPECT_TRUE(shared->sensors_live.load());
}

// Publishing and logging are limited separately: 250 failures give 250 reports but 12 warnings,
// cycles 1 to 10, then 100 and 200.
TEST_F(ReadingRig, ReadFailuresAreLoggedOneToTenThenEveryHundredth) {
  zorl::log::Capture capture;
  const auto published = cycles(250, [](std::uint64_t) { return failed(); });
  EXPECT_EQ(published.size(), 250u) << "every failed cycle is published";
  const auto warnings = capture.with_message("native FT5 read failed");
  std::vector<std::string> logged;
  for (const auto& warning : warnings) logged.push_back(*warning.field("cycle"));
  EXPECT_EQ(logged, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
                                              "100", "200"}));
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0].level, zorl::log::Level::warn);
  EXPECT_EQ(warnings[0].target, "gaitd::feetech_read_only");
  EXPECT_EQ(*warnings[0].field("error"), READ_ERROR);
  EXPECT_EQ(*warnings[0].field("missing"), "[23]");
  EXPECT_EQ(*warnings[0].field("checksum_errors"), "1");
  // The rig's default read time of 1 ms, passed on through the trace.
  EXPECT_EQ(*warnings[0].field("read_us"), "1000");
  const auto summary = capture.with_message("native FT5 service");
  // The summary comes at cycle 250, five seconds at 50 Hz, and counts the failures that had no
  // warning of their own.
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].level, zorl::log::Level::info);
  EXPECT_EQ(*summary[0].field("cycles"), "250");
  EXPECT_EQ(*summary[0].field("success"), "0");
  EXPECT_EQ(*summary[0].field("failures"), "250");
  EXPECT_EQ(*summary[0].field("imu_faults"), "0");
}

// Checks the rule by itself, without a service: the three low status bits are zero, the read took
// at most 20,000 microseconds, and the sequence was repeated fewer than three times. The 20.001 ms
// case shows that the time isn't rounded to whole milliseconds first.
TEST(ImuSampleValid, ReadyFreshAndNotRepeatedTooOften) {
  struct Case {
    const char* label;
    std::uint8_t status;  // of the block; 0 to 7 in the low bits means not ready
    std::uint64_t read_us;
    std::uint64_t repeats;
    bool valid;
  };
  for (const Case& c : {
           Case{"ready, a 20 ms read", 0, 20'000, 0, true},
           Case{"ready, a 21 ms read", 0, 21'000, 0, false},
           Case{"ready, a 20.001 ms read", 0, 20'001, 0, false},
           Case{"ready in the upper bits", 8, 1'000, 0, true},
           Case{"not ready", 1, 1'000, 0, false},
           Case{"two repeats", 0, 1'000, 2, true},
           Case{"three repeats", 0, 1'000, 3, false},
       }) {
    SCOPED_TRACE(c.label);
    const auto block = feetech::decode_ft6_imu_block(imu_block(1, c.status));
    // The decoder accepts status 8 and 1 alike; readiness is judged afterwards by
    // `imu_sample_valid`. A block it refuses is covered by the reserved status case further down.
    ASSERT_TRUE(block);
    EXPECT_EQ(imu_sample_valid(*block, c.read_us, c.repeats), c.valid);
  }
}

// Both stale counters rise from the first repeat, but the sample stays valid through two of them.
// The third repeat drops `sensors_live`; a new sequence resets the consecutive count to 0 and
// leaves the total at 3.
TEST_F(ReadingRig, TheFourthSampleOfOneSequenceInARowIsStale) {
  struct Step {
    std::uint8_t sequence;
    bool live;
    std::uint64_t stale_total, stale_consecutive;
  };
  const std::vector<Step> steps = {
      {9, true, 0, 0}, {9, true, 1, 1}, {9, true, 2, 2}, {9, false, 3, 3}, {10, true, 3, 0},
  };
  for (const Step& step : steps) {
    cycle(answered(step.sequence));
    SCOPED_TRACE(shared->cycles.load());
    EXPECT_EQ(shared->sensors_live.load(), step.live);
    EXPECT_EQ(shared->imu_stale_total.load(), step.stale_total);
    EXPECT_EQ(shared->imu_stale_consecutive.load(), step.stale_consecutive);
  }
  // The stale sample was kept; a failed read shows it.
  cycle(answered(10));
  cycle(answered(10));
  cycle(answered(10));
  // The failure forces a report; a cycle that only has an IMU fault isn't published outside the
  // regular ones.
  EXPECT_TRUE(cycle(failed()));
  const json::Object& sample = at(report(), "last_sample").as_object();
  EXPECT_EQ(at(sample, "imu_error").as_string(), "IMU not ready/stale");
  EXPECT_FALSE(at(at(sample, "imu").as_object(), "valid").as_bool());
  EXPECT_EQ(at(report(), "total_imu_faults").as_unsigned(), 2u);
  EXPECT_EQ(at(window(), "imu_faults").as_unsigned(), 2u);
  // Two runs of three repeats give six duplicates, but one fault per run, since the first two
  // repeats of each are tolerated.
  EXPECT_EQ(at(window(), "imu_duplicates").as_unsigned(), 6u);
  EXPECT_EQ(at(report(), "total_communication_failures").as_unsigned(), 1u)
      << "an IMU fault is no communication failure";
}

// Three different reasons for rejecting a sample whose read worked: too slow, not ready, and a
// status byte the decoder refuses. The first two share one message, the last passes on the
// decoder's own.
TEST_F(ReadingRig, ASlowReadOrABoardThatSaysNotReadyIsAnImuFaultAlone) {
  struct Case {
    const char* label;
    SyncReadOutcome outcome;
    zorl::Duration read_time;
    std::string imu_error;
  };
  std::vector<Case> cases;
  cases.push_back({"21 ms read", answered(1), 21ms, "IMU not ready/stale"});
  cases.push_back({"not ready", answered(2, 1), 1ms, "IMU not ready/stale"});
  cases.push_back({"reserved status", answered(3, 16), 1ms,
                   "bus transaction failed: unsupported FT6 IMU status/reserved byte"});
  std::uint64_t faults = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A good cycle first, with a sequence not used before, brings `sensors_live` back to true. The
    // false checked below then comes from this case and not from the one before.
    cycle(answered(static_cast<std::uint8_t>(100 + faults)));
    ASSERT_TRUE(shared->sensors_live.load());
    cycle(std::move(c.outcome), c.read_time);
    ++faults;
    EXPECT_FALSE(shared->sensors_live.load());
    EXPECT_TRUE(cycle(failed())) << "to see the sample";
    const json::Object& last = report();
    EXPECT_EQ(at(at(last, "last_sample").as_object(), "imu_error").as_string(), c.imu_error);
    EXPECT_EQ(at(last, "total_imu_faults").as_unsigned(), faults);
    // Each round has a good cycle, a faulty sample and a failed read. The first two both count as
    // successful communication, so after round two it is 4 of 6 cycles.
    EXPECT_EQ(at(last, "total_success").as_unsigned(), 2 * faults);
  }
}

// The four odd cycles run from 0 to 83 ms on the schedule and the other 46 start at 100, 120 and
// so on to 1000 ms. The expected numbers all follow from those start times.
TEST_F(ReadingRig, LatenessPeriodsSlowReadsAndTheAchievedRate) {
  cycle(fresh(1), 5ms);
  cycle(fresh(2), 1ms, 3ms);  // started 3 ms after its tick
  cycle(fresh(3), 25ms);      // longer than the period: one tick is skipped
  cycle(fresh(4), 1ms, 2ms);  // 2 ms late is not late
  // The third cycle runs from 40 to 65 ms, past the tick at 60; the next one is due at 80.
  EXPECT_EQ(shared->missed_cycles.load(), 1u);
  EXPECT_EQ(shared->achieved_hz.load(), 0.0) << "not a whole second yet";
  const auto published = cycles(46, fresh);
  EXPECT_EQ(published, std::vector<std::uint64_t>{50});
  // The local name hides the method, so `this->` is needed to reach it.
  const json::Object& window = this->window();
  EXPECT_EQ(at(window, "scheduler_late_over_2ms").as_unsigned(), 1u);
  EXPECT_EQ(at(window, "read_over_period").as_unsigned(), 1u);
  // The reads add up to 5 + 1 + 25 + 1 + 46 = 78 ms, and 78 / 50 = 1.56. The p95 is the 48th
  // smallest, and 48 of the 50 are 1 ms.
  EXPECT_EQ(json::to_string(at(window, "read_ms")),
            R"({"max":25.0,"mean":1.56,"p95":1.0,"samples":50})");
  // Cycle starts 0, 23, 40, 82 (the tick at 60 was skipped), then 100, 120, ...
  const json::Object& periods = at(window, "period_ms").as_object();
  EXPECT_EQ(at(periods, "max").as_number(), 42.0);
  // The gaps are 23, 17, 42 and 18 ms, then 45 of 20 ms. Sorted, the 47th of 49 is the last 20.
  // Fifty starts have 49 gaps, so the first cycle adds no period.
  EXPECT_EQ(at(periods, "p95").as_number(), 20.0);
  EXPECT_EQ(at(periods, "samples").as_unsigned(), 49u);
  // The fiftieth cycle ends at 1001 ms, the first whole second.
  EXPECT_DOUBLE_EQ(shared->achieved_hz.load(), 50 / 1.001);
  EXPECT_EQ(at(report(), "achieved_hz").as_number(), shared->achieved_hz.load());
  // Counted from `started_at`, so the 5 s before reading are included: 6,001,000 microseconds.
  EXPECT_EQ(shared->last_cycle_us.load(),
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           clock.now() - shared->started_at)
                                           .count()));
}

// Follows one window of 3000 cycles to its end and fifty cycles into the next: the result is
// logged and kept for later reports, the totals go on and the window's counts begin again.
TEST_F(ReadingRig, EveryThreeThousandCyclesAResultIsLoggedKeptAndTheWindowStartsAgain) {
  const std::string line = "2: uart:16550A port:00000000 irq:14 tx:100 rx:200";
  root.write(feetech_read_only::SERIAL_DRIVER_FILE, line + "\n");
  zorl::log::Capture capture;
  // Creates the service now, while the first driver file is in place, since the window's
  // `uart_start` is taken then. The file written next is what the end of the window reads.
  reading();
  root.write(feetech_read_only::SERIAL_DRIVER_FILE,
             "2: uart:16550A port:00000000 irq:14 tx:150 rx:260\n");
  const auto published = cycles(3000, fresh);
  // The first cycle and the 60 multiples of fifty; cycle 3000 is one of them and adds no extra
  // report.
  EXPECT_EQ(published.size(), 61u);
  EXPECT_EQ(published.back(), 3000u);
  const auto results = capture.with_message("FT5_3000_RESULT");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].level, zorl::log::Level::info);
  // The log field holds the result as JSON text. Parsing it allows a comparison by value with
  // `last_3000` in the report.
  const auto logged = json::parse(*results[0].field("report"));
  ASSERT_TRUE(logged);
  const json::Object& result = logged->as_object();
  EXPECT_EQ(at(result, "ending_cycle").as_unsigned(), 3000u);
  EXPECT_EQ(at(result, "cycles").as_unsigned(), 3000u);
  EXPECT_EQ(at(result, "success").as_unsigned(), 3000u);
  EXPECT_EQ(at(at(result, "read_ms").as_object(), "samples").as_unsigned(), 3000u);
  EXPECT_EQ(json::to_string(at(result, "uart_start")),
            R"({"counters":{"rx":200,"tx":100},"driver_line":")" + line + R"("})");
  EXPECT_EQ(at(at(at(result, "uart_end").as_object(), "counters").as_object(), "tx").as_unsigned(),
            150u);
  EXPECT_EQ(at(report(), "last_3000"), *logged);
  EXPECT_EQ(at(window(), "cycles").as_unsigned(), 3000u) << "published before the new window";
  // One summary for each 250 cycles: 3000 / 250 = 12.
  EXPECT_EQ(capture.with_message("native FT5 service").size(), 12u);

  cycles(50, fresh);
  EXPECT_EQ(at(report(), "total_cycles").as_unsigned(), 3050u);
  EXPECT_EQ(at(report(), "total_success").as_unsigned(), 3050u);
  EXPECT_EQ(at(report(), "last_3000"), *logged);
  // The window restarted after cycle 3000 while the totals stand at 3050.
  EXPECT_EQ(at(window(), "cycles").as_unsigned(), 50u);
  EXPECT_EQ(at(at(window(), "read_ms").as_object(), "samples").as_unsigned(), 50u);
  // The new window starts from the driver's counters as they stood when the old one ended, tx 150,
  // and not from the 100 seen at creation.
  EXPECT_EQ(
      at(at(at(window(), "uart_start").as_object(), "counters").as_object(), "tx").as_unsigned(),
      150u);
}

}  // namespace
}  // namespace gaitd::read_only_service
