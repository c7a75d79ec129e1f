/*
 * Drives the control loop on the test's own thread, with a fake body and a hand-set clock, so
 * minutes of 50 Hz ticks pass at once and times come out exact. A test plants readings or faults
 * in the body or the intents, calls start() and then tick() (or run() for both), and reads the
 * outcome from the shared counters, the published snapshot and the captured log. Time moves
 * through the waiter, which steps the clock to each deadline and in some tests raises the stop
 * flag from inside a wait. The last test calls the power-off step without a loop.
 */
#include "gaitd/loop/control_loop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "control_loop_rig.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd::control::loop_test {
namespace {

TEST(ControlLoopStartup, StatusesComeInOrderOnTheFakeBody) {
  ControlLoopRig rig;
  zorl::log::Capture capture;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  // Two ticks, though the first already completes step 4: its success line must not come again
  // with the second.
  loop.tick();
  loop.tick();
  std::vector<std::tuple<std::string, std::string, std::string>> got;
  for (const auto& line : capture.with_message("startup status")) {
    got.emplace_back(*line.field("step"), *line.field("status"), *line.field("detail"));
  }
  const std::vector<std::tuple<std::string, std::string, std::string>> want = {
      {"2", "waiting", "等待第一份有效关节与 IMU 反馈；未发送目标"},
      {"2", "success", "第一份有效关节与 IMU 反馈已读取"},
      {"2", "success", "硬件初始化与第一份有效反馈完成"},
      {"3", "starting", "加载随包模型配置与推理运行时"},
      {"3", "success", "策略按配置关闭"},
      {"4", "starting", "等待首个 50 Hz 控制周期完成"},
      {"4", "success", "首个控制周期完成；50 Hz 循环运行，运动需显式请求"},
  };
  EXPECT_EQ(got, want);
  EXPECT_TRUE(
      capture.with_message("the motor bus answered; holding the pose found at startup").empty());
  EXPECT_EQ(rig.shared.cycles.load(), 2u);
  ASSERT_TRUE(rig.body.state.last_targets);
  // With the policy switched off a tick still writes targets, and they are the pose taken at
  // start-up.
  EXPECT_EQ(*rig.body.state.last_targets, loop.hold_pose());
}

TEST(ControlLoopStartup, BusThatNeverAnswersWaitsUntilStopped) {
  ControlLoopRig rig;
  // As many failures as the test allows attempts: the stop is raised in the wait after failure 61,
  // so the body never gets to answer a 62nd read.
  rig.body.state.read_failures_left = 61;
  zorl::log::Capture capture;
  auto loop = rig.loop();
  // The waiter steps the clock; the stop comes during the 61st pass's wait.
  struct StopAfter final : Waiter {
    ControlLoopRig& rig;
    explicit StopAfter(ControlLoopRig& r) : rig(r) {}
    void sleep_until(zorl::Instant d) override {
      rig.clock.set(d);
      // The counter already stands at 61 when that wait begins, so its first slice raises the
      // flag, and the loop has to notice it before the next slice.
      if (rig.shared.startup_failures.load() == 61) rig.shared.shutting_down = true;
    }
  } stopper{rig};
  const zorl::Instant began = rig.clock.now();
  ControlLoop<FakeBody> stopping(
      inputs_for(rig.params, rig.shared, rig.intents, rig.clock, stopper), rig.body);
  stopping.run();
  std::vector<std::string> attempts;
  for (const auto& line :
       capture.with_message("no answer from the motor bus; waiting, not commanding anything")) {
    attempts.push_back(*line.field("attempt"));
  }
  // Of 61 attempts only 1, 30 and 60 are logged, which keeps a long outage from flooding the log.
  EXPECT_EQ(attempts, (std::vector<std::string>{"1", "30", "60"}));
  EXPECT_TRUE(capture.with_message("control loop stopped").empty());
  EXPECT_EQ(rig.body.state.writes, 0u);
  EXPECT_EQ(rig.shared.startup_failures.load(), 61u);
  // Sixty failed attempts are each followed by a full wait of one second, and the 61st by a single
  // slice of STOP_CHECK.
  EXPECT_EQ(rig.clock.now() - began, std::chrono::seconds(60) + STOP_CHECK)
      << "the stop ends the wait within one slice";
}

TEST(ControlLoopStartup, StopFlagEndsTheTickLoopWithItsLine) {
  ControlLoopRig rig;
  struct StopOnThirdTick final : Waiter {
    ControlLoopRig& rig;
    int waits = 0;
    explicit StopOnThirdTick(ControlLoopRig& r) : rig(r) {}
    void sleep_until(zorl::Instant d) override {
      if (rig.clock.now() < d) rig.clock.set(d);
      // Each tick waits before it does its work, so the flag raised in wait 3 is seen only after
      // tick 3 has run: three cycles, not two.
      if (++waits == 3) rig.shared.shutting_down = true;
    }
  } stopper{rig};
  zorl::log::Capture capture;
  run_loop(inputs_for(rig.params, rig.shared, rig.intents, rig.clock, stopper), rig.body);
  EXPECT_EQ(rig.shared.cycles.load(), 3u);
  EXPECT_EQ(capture.with_message("control loop stopped").size(), 1u);
}

TEST(ControlLoopStartup, SeatedOnlyAboveThreeTenthsOfARadian) {
  for (const auto& [deviation, seated] : {std::pair{0.31, true}, std::pair{0.3, false}}) {
    ControlLoopRig rig;
    Joints pose = zorl_control::deployment::home_pose();
    // All ten joints move by the same amount, so their mean and their largest deviation agree;
    // indices 5 to 9 stay at the home pose. The limit is exclusive: 0.31 is seated, 0.3 is not.
    for (std::size_t i : {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}) pose[i] += deviation;
    rig.body.state.frame.positions = pose;
    zorl::log::Capture capture;
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    EXPECT_EQ(loop.seated(), seated) << deviation;
    EXPECT_EQ(
        capture.with_message("seated boot detected — will stand up via the sitstand policy").size(),
        seated ? 1u : 0u);
  }
}

TEST(ControlTick, CoastsThreeFailedReadsThenHolds) {
  ControlLoopRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  loop.tick();
  // Four failures: the next three ticks repeat the last sample, the fourth publishes none, and the
  // fifth reads again and clears the count of errors in a row.
  rig.body.state.read_failures_left = 4;
  std::vector<bool> with_sample;
  for (int i = 0; i < 5; ++i) {
    loop.tick();
    const auto snap = rig.shared.snapshot.load();
    with_sample.push_back(snap->loop.sample && snap->loop.sample->positions == loop.hold_pose());
  }
  EXPECT_EQ(with_sample, (std::vector<bool>{true, true, true, false, true}));
  EXPECT_EQ(rig.shared.consecutive_errors.load(), 0u);
}

TEST(ControlTick, FramesFollowTheMeasuredHeadAngles) {
  ControlLoopRig rig;
  // With echoing off, the positions set below stay what the body measures, whatever targets are
  // written.
  rig.body.state.echo_targets = false;
  rig.body.state.frame.positions[6] = 0.3;
  rig.body.state.frame.positions[7] = -0.2;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  loop.tick();
  const auto snap = rig.shared.snapshot.load();
  ASSERT_TRUE(snap->loop.sample.has_value());
  const auto angles = zorl_control::joints::head_values(snap->loop.sample->positions);
  EXPECT_EQ(angles[1], 0.3);
  EXPECT_EQ(snap->state->frames, telemetry_geometry::head_pose(angles));
  // Rules out a geometry that ignores its angles, for which the comparison above would hold with
  // any input.
  EXPECT_NE(snap->state->frames, telemetry_geometry::head_pose({}));
}

TEST(ControlTick, DeadmanUsesAnIntentAsOldAsTheLimit) {
  for (const auto& [age, stale] : {std::pair{500ms, false}, std::pair{501ms, true}}) {
    ControlLoopRig rig;
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    rig.intents.set_velocity(0.3, 0.0, 0.0);
    // The clock moves after the intent is stamped and the overdue tick does not wait, so the tick
    // sees an age of exactly 500 or 501 ms. At 500 the intent still counts; one millisecond more
    // trips the deadman.
    rig.clock.advance(age);
    zorl::log::Capture capture;
    // The tick starts on its deadline, which the start-up set in the past.
    loop.tick();
    const auto snap = rig.shared.snapshot.load();
    const auto& limited_by = snap->state->move.limited_by;
    const bool tripped = !limited_by.empty() && limited_by.front() == "deadman";
    EXPECT_EQ(tripped, stale) << age.count();
    EXPECT_EQ(snap->state->move.applied[0] == 0.0, stale);
  }
}

TEST(ControlTick, ADeadmanTickAppliesNoVelocityWhileTheFilterDecays) {
  ControlLoopRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  for (int i = 0; i < 10; ++i) {
    rig.intents.set_velocity(0.3, -0.2, 0.5);
    loop.tick();
  }
  const auto moving = rig.shared.snapshot.load()->state->move;
  EXPECT_TRUE(moving.limited_by.empty());
  EXPECT_GT(moving.applied[0], 0.1);
  // No further command: every tick past the deadman shows the zeroed velocity
  // beside its trip, and every tick before it the filter's value.
  int tripped_ticks = 0;
  for (int i = 0; i < 60; ++i) {
    loop.tick();
    const auto move = rig.shared.snapshot.load()->state->move;
    const bool tripped = move.limited_by == std::vector<std::string>{"deadman"};
    tripped_ticks += tripped ? 1 : 0;
    // Fails both ways: on a zero without a trip, and on a trip that still shows the decaying
    // filter value.
    EXPECT_EQ(move.applied == (rpc::Vec3{0.0, 0.0, 0.0}), tripped) << "tick " << i;
  }
  // Sixty ticks of 20 ms span 1.2 s; roughly the first 500 ms still run on the last intent, which
  // leaves about 35 tripped ticks.
  EXPECT_GT(tripped_ticks, 30);
}

TEST(ControlTick, NoVelocityIntentYetIsADeadmanTripWithoutWarnings) {
  ControlLoopRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
  // Six seconds without a command: the snapshot reports the trip, but the warning is kept for an
  // intent that was once fresh.
  for (int i = 0; i < 300; ++i) loop.tick();
  EXPECT_TRUE(capture.with_message("intents went stale — the velocity command is zeroed").empty());
  const auto& limited_by = rig.shared.snapshot.load()->state->move.limited_by;
  ASSERT_FALSE(limited_by.empty());
  EXPECT_EQ(limited_by.front(), "deadman");
}

TEST(ControlTick, CpuProbesOnceASecondEvenWhenTheSlowReadFails) {
  testing::TempFolder root("loop-system");
  root.write("sys/class/thermal/thermal_zone0/temp", "45000\n");
  root.write("sys/class/thermal/thermal_zone1/temp", "51250\n");
  root.write("sys/devices/system/cpu/cpufreq/policy0/scaling_max_freq", "1200000\n");
  root.write("sys/devices/system/cpu/cpufreq/policy0/cpuinfo_max_freq", "1800000\n");
  ControlLoopRig rig;
  rig.system_root = root.path();
  // An empty slow reading makes the body's once-a-second read fail; the CPU probes must not depend
  // on it.
  rig.body.state.slow.reset();
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  const zorl::Instant begun = rig.clock.now();
  while (rig.clock.now() - begun < 1s) loop.tick();
  // The hotter of the two zones is published: 51250 thousandths of a degree become 51.25.
  EXPECT_EQ(rig.shared.cpu_temp_c.load(), 51.25);
  ASSERT_NE(rig.shared.cpu_throttle.load(), nullptr);
  EXPECT_EQ(*rig.shared.cpu_throttle.load(),
            (CpuThrottle{.level = 0, .max_level = 0, .khz = 1200000, .max_khz = 1800000}));

  // Probes that find nothing keep what was published.
  std::filesystem::remove_all(root / "sys");
  while (rig.clock.now() - begun < 3s) loop.tick();
  EXPECT_EQ(rig.shared.cpu_temp_c.load(), 51.25);
  EXPECT_EQ(rig.shared.cpu_throttle.load()->khz, 1200000u);
}

TEST(ControlTick, RateWindowsHoldFiftyTicksASecondAtFiftyHertz) {
  ControlLoopRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  const zorl::Instant begun = rig.clock.now();
  // The first window too: the tick at its start is one of its fifty.
  while (rig.clock.now() - begun < 1s) loop.tick();
  // The loop above runs 51 ticks, at 0 to 1000 ms; the last closes the window, which holds the
  // fifty from 0 to 980 ms.
  EXPECT_EQ(rig.shared.achieved_hz.load(), 50.0);
  // Overwritten so that the second 50.0 can only come from a newly closed window.
  rig.shared.achieved_hz.store(0.0);
  while (rig.clock.now() - begun < 2s) loop.tick();
  EXPECT_EQ(rig.shared.achieved_hz.load(), 50.0);
}

TEST(ControlTick, StatisticsLineAfterFiveMinutesAndSmoothedBattery) {
  ControlLoopRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  const zorl::Instant begun = rig.clock.now();
  zorl::log::Capture capture(zorl::log::Level::info);
  // Ticks at 50 Hz until the clock stands 300 s after the start of ticking.
  while (rig.clock.now() - begun < 300s - 20ms) {
    loop.tick();
    // The clock rests on the start of the latest tick, a multiple of 20 ms, so this exact
    // comparison is met once.
    if (rig.clock.now() - begun == 1s) {
      EXPECT_DOUBLE_EQ(rig.shared.battery_v.load(), 7.4);  // first reading taken as is
      rig.body.state.slow->volts = 6.4;
    }
  }
  EXPECT_TRUE(capture.with_message("control loop").empty());
  loop.tick();
  const auto lines = capture.with_message("control loop");
  ASSERT_EQ(lines.size(), 1u);
  // 300 s at 20 ms make 15000 periods, and the tick at 0 s adds one.
  EXPECT_EQ(*lines[0].field("total"), "15001");
  EXPECT_EQ(*lines[0].field("missed"), "0");
  EXPECT_EQ(*lines[0].field("bus_drops"), "0");
  EXPECT_EQ(*lines[0].field("hz"), "50.0");
  // 0.1·6.4 + 0.9·7.4 once a second from then on, converging on 6.4.
  EXPECT_NEAR(rig.shared.battery_v.load(), 6.4, 1e-6);
  EXPECT_EQ(*lines[0].field("battery_v"), "6.40");
}

// A body that refuses the position gain a given number of times.
struct GainRefusingBody : FakeBody {
  int refusals = 0;
  // ControlLoop takes the body as a template argument and so calls this function, which hides the
  // base's; once the refusals are used up, the base takes the gain.
  zorl_control::io::BusResult<void> set_position_gain(std::uint16_t kp) {
    if (refusals > 0) {
      --refusals;
      return std::unexpected(zorl_control::io::BusError::bus("gain refused"));
    }
    return FakeBody::set_position_gain(kp);
  }
};

TEST(ControlTick, FailedGainWriteSkipsTheTargetsAndIsRetried) {
  zorl::ManualClock clock;
  ManualWaiter waiter(clock);
  auto shared_owner = make_shared_state(clock);
  SharedState& shared = *shared_owner;
  Intents intents(clock);
  GainRefusingBody body;
  body.refusals = 2;
  ControlLoop<GainRefusingBody> loop(inputs_for(quiet_params(), shared, intents, clock, waiter),
                                     body);
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
  std::vector<std::uint64_t> writes;
  for (int i = 0; i < 4; ++i) {
    loop.tick();
    writes.push_back(body.state.writes);
  }
  // Ticks 1 and 2 have their gain refused and write no targets; tick 3 gets the gain through and
  // writes in the same tick, and tick 4 writes again.
  EXPECT_EQ(writes, (std::vector<std::uint64_t>{0, 0, 1, 2}));
  EXPECT_EQ(capture.with_message("bus write failed").size(), 2u);
  EXPECT_EQ(body.state.gain, std::optional<std::uint16_t>(200));
}

// A body whose read of one chosen tick takes two periods.
struct SlowReadBody : FakeBody {
  zorl::ManualClock* clock = nullptr;
  // Zero-based index of the slow read; -1 matches none, since the count starts at 0.
  int slow_read = -1;
  int reads_seen = 0;
  zorl_control::io::BusResult<zorl_control::io::SensorFrame> read() {
    // Time passes inside the read, so the tick itself overruns; `clock` must be set before that
    // read is reached.
    if (reads_seen++ == slow_read) clock->advance(40ms);
    return FakeBody::read();
  }
};

struct RecordingWaiter final : Waiter {
  zorl::ManualClock& clock;
  std::vector<zorl::Duration> starts;
  zorl::Instant origin;
  explicit RecordingWaiter(zorl::ManualClock& c) : clock(c), origin(c.now()) {}
  void sleep_until(zorl::Instant d) override {
    if (clock.now() < d) clock.set(d);
    starts.push_back(clock.now() - origin);
  }
};

TEST(ControlTick, OverrunOfTwoPeriodsCountsOneMissAndKeepsTheSchedule) {
  zorl::ManualClock clock;
  RecordingWaiter waiter(clock);
  auto shared_owner = make_shared_state(clock);
  SharedState& shared = *shared_owner;
  Intents intents(clock);
  SlowReadBody body;
  body.clock = &clock;
  body.slow_read = 2;  // the start-up read, then ticks 0, 1: tick 1 is slow
  ControlLoop<SlowReadBody> loop(inputs_for(quiet_params(), shared, intents, clock, waiter), body);
  ASSERT_TRUE(loop.start());
  for (int i = 0; i < 4; ++i) loop.tick();
  // Tick 1 starts at 20 ms and ends at 60 ms; 40 and 60 are skipped.
  EXPECT_EQ(waiter.starts, (std::vector<zorl::Duration>{0ms, 20ms, 80ms, 100ms}));
  // The overrun is one miss, while each deadline dropped for it counts as skipped: 40 ms, and 60
  // ms although the tick ends exactly then. The next start, 80 ms, is still on the 20 ms grid.
  EXPECT_EQ(shared.missed_cycles.load(), 1u);
  EXPECT_EQ(shared.skipped_cycles.load(), 2u);
}

TEST(PowerOff, GivesUpAfterThreeAttempts) {
  struct Case {
    std::uint32_t failures;
    std::vector<std::string> warned;
    bool error_line;
    std::uint64_t switches;
  };
  // With two refusals the third attempt succeeds: two warnings, no error, three switches. With
  // three the attempts are used up, so the error line follows and no fourth switch is made.
  for (const auto& c :
       {Case{0, {}, false, 1}, Case{2, {"1", "2"}, false, 3}, Case{3, {"1", "2", "3"}, true, 3}}) {
    struct FailingTorque : FakeBody {
      std::uint32_t fail = 0;
      zorl_control::io::BusResult<void> set_torque(bool on) {
        if (fail > 0) {
          --fail;
          // A refused attempt never reaches the base, so it is counted here; `switches` is thus
          // the number of attempts, refused or not.
          ++state.torque_switches;
          return std::unexpected(zorl_control::io::BusError::bus("torque refused"));
        }
        return FakeBody::set_torque(on);
      }
    } body;
    body.fail = c.failures;
    zorl::log::Capture capture;
    power_off(body);
    std::vector<std::string> warned;
    for (const auto& line : capture.with_message("cannot cut torque before power off")) {
      warned.push_back(*line.field("attempt"));
    }
    EXPECT_EQ(warned, c.warned);
    const auto errors = capture.with_message("torque may still be on; powering off anyway");
    ASSERT_EQ(errors.size(), c.error_line ? 1u : 0u);
    if (c.error_line) {
      EXPECT_EQ(*errors[0].field("attempts"), "3");
    }
    EXPECT_EQ(body.state.torque_switches, c.switches);
  }
}

}  // namespace
}  // namespace gaitd::control::loop_test
