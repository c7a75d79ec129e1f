#include "gaitd/loop/control_loop.hpp"
#include "gaitd/loop/loop_start.hpp"
#include "gaitd/loop/loop_tick.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "walk_model_fixture.hpp"
#include "zorl_control/body/fake_body.hpp"

namespace gaitd::control {
namespace {

using namespace std::chrono_literals;
using zorl_control::io::FakeBody;
using zorl_control::io::Joints;

std::shared_ptr<SharedState> make_shared_state(const zorl::Clock& clock) {
  SharedStateInputs inputs;
  inputs.read_installed_set = [] { return std::nullopt; };
  return SharedState::create(std::move(inputs), clock).value();
}

// No policy and no installed set: nothing is read outside the test's folders.
gaitd_params::Params quiet_params() {
  gaitd_params::Params params = gaitd_params::Params::defaults();
  params.policy.enabled = false;
  params.policy.walk = "/nonexistent/walk.onnx";
  return params;
}

std::optional<gaitd_params::SetManifest> no_installed_set() {
  return std::nullopt;
}

LoopInputs inputs_for(const gaitd_params::Params& params, SharedState& shared, Intents& intents,
                      const zorl::Clock& clock, Waiter& waiter) {
  LoopInputs in{params, shared, intents, 20ms, "", {}, clock, waiter, no_installed_set};
  in.system_root = "/nonexistent/system-root";
  return in;
}

struct ControlLoopRig {
  zorl::ManualClock clock;
  ManualWaiter waiter{clock};
  std::shared_ptr<SharedState> shared_owner = make_shared_state(clock);
  SharedState& shared = *shared_owner;
  Intents intents{clock};
  FakeBody body;
  int power_offs = 0;
  gaitd_params::Params params = quiet_params();

  std::filesystem::path system_root = "/nonexistent/system-root";

  ControlLoop<FakeBody> loop() {
    LoopInputs in{
        params, shared, intents,         20ms, "/nonexistent/gaitd.toml", [this] { ++power_offs; },
        clock,  waiter, no_installed_set};
    in.system_root = system_root;
    return ControlLoop<FakeBody>(std::move(in), body);
  }
};

TEST(ControlLoopStartup, StatusesComeInOrderOnTheFakeBody) {
  ControlLoopRig rig;
  zorl::log::Capture capture;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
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
  EXPECT_EQ(*rig.body.state.last_targets, loop.hold_pose());
}

TEST(ControlLoopStartup, BusThatNeverAnswersWaitsUntilStopped) {
  ControlLoopRig rig;
  rig.body.state.read_failures_left = 61;
  zorl::log::Capture capture;
  auto loop = rig.loop();
  // The waiter steps the clock; the stop comes during the 61st pass's wait.
  struct StopAfter final : Waiter {
    ControlLoopRig& rig;
    explicit StopAfter(ControlLoopRig& r) : rig(r) {}
    void sleep_until(zorl::Instant d) override {
      rig.clock.set(d);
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
  EXPECT_EQ(attempts, (std::vector<std::string>{"1", "30", "60"}));
  EXPECT_TRUE(capture.with_message("control loop stopped").empty());
  EXPECT_EQ(rig.body.state.writes, 0u);
  EXPECT_EQ(rig.shared.startup_failures.load(), 61u);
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
  EXPECT_NE(snap->state->frames, telemetry_geometry::head_pose({}));
}

TEST(ControlTick, DeadmanUsesAnIntentAsOldAsTheLimit) {
  for (const auto& [age, stale] : {std::pair{500ms, false}, std::pair{501ms, true}}) {
    ControlLoopRig rig;
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    rig.intents.set_velocity(0.3, 0.0, 0.0);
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
    EXPECT_EQ(move.applied == (rpc::Vec3{0.0, 0.0, 0.0}), tripped) << "tick " << i;
  }
  EXPECT_GT(tripped_ticks, 30);
}

TEST(ControlTick, NoVelocityIntentYetIsADeadmanTripWithoutWarnings) {
  ControlLoopRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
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
  rig.body.state.slow.reset();
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  const zorl::Instant begun = rig.clock.now();
  while (rig.clock.now() - begun < 1s) loop.tick();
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

TEST(ControlTick, StatisticsLineAfterFiveMinutesAndSmoothedBattery) {
  ControlLoopRig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  const zorl::Instant begun = rig.clock.now();
  zorl::log::Capture capture(zorl::log::Level::info);
  // Ticks at 50 Hz until the clock stands 300 s after the start of ticking.
  while (rig.clock.now() - begun < 300s - 20ms) {
    loop.tick();
    if (rig.clock.now() - begun == 1s) {
      EXPECT_DOUBLE_EQ(rig.shared.battery_v.load(), 7.4);  // first reading taken as is
      rig.body.state.slow->volts = 6.4;
    }
  }
  EXPECT_TRUE(capture.with_message("control loop").empty());
  loop.tick();
  const auto lines = capture.with_message("control loop");
  ASSERT_EQ(lines.size(), 1u);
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
  EXPECT_EQ(writes, (std::vector<std::uint64_t>{0, 0, 1, 2}));
  EXPECT_EQ(capture.with_message("bus write failed").size(), 2u);
  EXPECT_EQ(body.state.gain, std::optional<std::uint16_t>(200));
}

// A body whose read of one chosen tick takes two periods.
struct SlowReadBody : FakeBody {
  zorl::ManualClock* clock = nullptr;
  int slow_read = -1;
  int reads_seen = 0;
  zorl_control::io::BusResult<zorl_control::io::SensorFrame> read() {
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
  for (const auto& c :
       {Case{0, {}, false, 1}, Case{2, {"1", "2"}, false, 3}, Case{3, {"1", "2", "3"}, true, 3}}) {
    struct FailingTorque : FakeBody {
      std::uint32_t fail = 0;
      zorl_control::io::BusResult<void> set_torque(bool on) {
        if (fail > 0) {
          --fail;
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

// The policy over a generated model whose every action is 0.5, without a
// deployment contract, so its Home is the built-in one.
class ControlLoopPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = gaitd_test::use_constant_walk_model(rig_.params, folder_.path());
    ASSERT_TRUE(made) << made.error().text;
  }

  // Enabled, then ticks until the ramp has ended and the policy drives.
  void home_and_drive(ControlLoop<FakeBody>& loop) {
    rig_.intents.set_policy_enabled(true);
    for (int i = 0; i < 102; ++i) loop.tick();
  }

  std::string behaviour() const { return rig_.shared.snapshot.load()->state->policy; }

  ::testing::TempFolder folder_{"control-loop-policy"};
  ControlLoopRig rig_;
};

TEST_F(ControlLoopPolicy, StartupLoadsTheControllerOrReportsWhyNot) {
  struct Case {
    const char* label;
    std::string walk_text;  // empty: the generated model
    std::string status;
    std::string detail_start;
  };
  // An override that will not load falls back to the slot's default, which
  // this machine does not have.
  const std::vector<Case> cases = {
      {"a model that loads", "", "success", "随包模型可用"},
      {"a file that is no model", "not a model", "failed", "reading "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ControlLoopRig& rig = rig_;
    rig.shared.policy_error.reset();
    if (!c.walk_text.empty()) rig.params.policy.walk = folder_.write("broken.onnx", c.walk_text);
    zorl::log::Capture capture;
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    std::vector<std::pair<std::string, std::string>> step3;
    for (const auto& line : capture.with_message("startup status")) {
      if (*line.field("step") == "3")
        step3.emplace_back(*line.field("status"), *line.field("detail"));
    }
    ASSERT_EQ(step3.size(), 2u);
    EXPECT_EQ(step3[0].first, "starting");
    EXPECT_EQ(step3[1].first, c.status);
    EXPECT_TRUE(step3[1].second.starts_with(c.detail_start)) << step3[1].second;
    EXPECT_EQ(loop.policy().controller().has_value(), c.status == "success");
    const auto error = rig.shared.policy_error.load();
    EXPECT_EQ(error ? *error : "", c.status == "failed" ? step3[1].second : "");
    // No deployment documents lie beside the model.
    EXPECT_TRUE(rig.shared.deployment_error.load());
  }
}

TEST_F(ControlLoopPolicy, EnableRampsToHomeThenThePolicyDrives) {
  rig_.body.state.frame.positions[3] += 0.2;
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  loop.tick();
  EXPECT_EQ(behaviour(), "held");
  EXPECT_FALSE(rig_.body.state.torque);

  zorl::log::Capture capture;
  rig_.intents.set_policy_enabled(true);
  const Joints start = rig_.body.state.frame.positions;
  loop.tick();
  EXPECT_EQ(rig_.body.state.torque, std::optional(true));
  EXPECT_EQ(capture.with_message("enabling the policy: torque on, ramping to home").size(), 1u);
  EXPECT_EQ(behaviour(), "homing");
  for (int i = 0; i < 50; ++i) loop.tick();  // 1 s into the ramp: halfway
  const Joints home = zorl_control::deployment::home_pose();
  EXPECT_NEAR((*rig_.body.state.last_targets)[3], start[3] + 0.5 * (home[3] - start[3]), 1e-9);
  EXPECT_EQ(behaviour(), "homing");
  for (int i = 0; i < 49; ++i) loop.tick();
  EXPECT_EQ(behaviour(), "homing");
  loop.tick();  // 2 s: at Home
  EXPECT_EQ(capture.with_message("at the home pose; the policy has the robot").size(), 1u);
  EXPECT_EQ(behaviour(), "held");
  EXPECT_EQ(*rig_.body.state.last_targets, home);
  EXPECT_TRUE(rig_.shared.homed.load());
  EXPECT_FALSE(rig_.shared.walking.load()) << "at Home, not yet driven";

  loop.tick();
  EXPECT_EQ(behaviour(), "walk");
  EXPECT_TRUE(rig_.shared.walking.load());
  const Joints driven = *rig_.body.state.last_targets;
  EXPECT_NE(driven, home);
  EXPECT_EQ(driven[9], home[9]) << "the mouth keeps Home";
  EXPECT_EQ(rig_.shared.snapshot.load()->state->safety.gain, std::optional<std::uint16_t>(200));

  rig_.intents.set_policy_enabled(false);
  loop.tick();
  EXPECT_EQ(behaviour(), "held");
  EXPECT_EQ(*rig_.body.state.last_targets, home) << "disabled: the hold pose is Home";
  EXPECT_EQ(capture.with_message("enabling the policy: torque on, ramping to home").size(), 1u);
}

TEST_F(ControlLoopPolicy, PolicyWaitsForTheImuAndWarnsOnce) {
  rig_.body.state.imu_converged = false;
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
  home_and_drive(loop);
  EXPECT_TRUE(loop.policy().ready());
  EXPECT_EQ(behaviour(), "held");
  EXPECT_EQ(capture
                .with_message(
                    "IMU converging (keep the robot still) — the policy starts when it is ready")
                .size(),
            1u);
  rig_.body.state.imu_converged = true;
  loop.tick();
  EXPECT_EQ(behaviour(), "walk");
}

TEST_F(ControlLoopPolicy, SeatedEnableRisesThroughSitstandWithoutHoming) {
  ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
  auto sitstand = ::testing::make_interface_model(folder_.path(), "sitstand.onnx", layout);
  ASSERT_TRUE(sitstand) << sitstand.error().text;
  rig_.params.policy.sitstand = *sitstand;
  for (std::size_t i : {0, 1, 2, 3, 4, 10, 11, 12, 13, 14})
    rig_.body.state.frame.positions[i] += 0.5;
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  ASSERT_TRUE(loop.seated());
  zorl::log::Capture capture;
  rig_.intents.set_policy_enabled(true);
  loop.tick();
  EXPECT_EQ(capture.with_message("seated boot — rising via the sitstand policy").size(), 1u);
  EXPECT_TRUE(capture.with_message("enabling the policy: torque on, ramping to home").empty());
  EXPECT_FALSE(loop.seated());
  EXPECT_TRUE(loop.policy().ready());
  EXPECT_EQ(behaviour(), "rise") << "the sitstand policy lifts the robot";
}

// On the native bus the policy model needs its deployment documents, which
// the generated model lacks, so no controller loads: the start check still
// runs and refuses.
TEST_F(ControlLoopPolicy, NativeBusRefusesAStartOncePerEpisode) {
  rig_.params.bus.protocol = gaitd_params::BusProtocol::feetech;
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  loop.tick();
  ASSERT_TRUE(rig_.shared.home_check.load()) << "published every tick";
  zorl::log::Capture capture;
  rig_.intents.set_policy_enabled(true);
  loop.tick();
  loop.tick();
  const std::string not_homed =
      "不能进入保持：尚未完成回 HOME，或正在卸力 / 关机；请回 HOME、扶正后重新按键";
  auto refused = capture.with_message("Z17 policy start refused before inference");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(*refused[0].field("reason"), not_homed);
  EXPECT_EQ(*rig_.shared.policy_start_refusal.load(), not_homed);
  EXPECT_FALSE(rig_.intents.read().policy_enabled) << "the enable is spent";
  EXPECT_EQ(rig_.shared.home_check.load()->reason, "尚未完成回 HOME，或正在卸力 / 关机");

  rig_.intents.set_policy_enabled(true);
  loop.tick();
  EXPECT_EQ(capture.with_message("Z17 policy start refused before inference").size(), 2u);
}

TEST_F(ControlLoopPolicy, FailedInferenceHoldsThePose) {
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  home_and_drive(loop);
  ASSERT_EQ(behaviour(), "walk");
  rig_.body.state.echo_targets = false;
  rig_.body.state.frame.positions[2] = std::numeric_limits<double>::quiet_NaN();
  zorl::log::Capture capture;
  loop.tick();
  EXPECT_EQ(behaviour(), "held");
  const auto failed = capture.with_message("inference failed; holding");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].field("error")->ends_with("non-finite observation"));
  EXPECT_EQ(*rig_.body.state.last_targets, loop.hold_pose());
}

TEST_F(ControlLoopPolicy, TorqueRefusedKeepsTheRobotLimp) {
  struct RefusingTorque : FakeBody {
    zorl_control::io::BusResult<void> set_torque(bool) {
      return std::unexpected(zorl_control::io::BusError::bus("torque refused"));
    }
  } body;
  ControlLoop<RefusingTorque> loop(
      inputs_for(rig_.params, rig_.shared, rig_.intents, rig_.clock, rig_.waiter), body);
  ASSERT_TRUE(loop.start());
  rig_.intents.set_policy_enabled(true);
  zorl::log::Capture capture;
  for (int i = 0; i < 3; ++i) loop.tick();
  EXPECT_EQ(capture.with_message("cannot enable torque; the robot stays limp").size(), 3u);
  EXPECT_EQ(loop.policy().mode(), MotionMode::limp);
  EXPECT_EQ(behaviour(), "held");
}

// A body whose calibrated limits do not hold the Home in force.
struct NarrowLimitsBody : FakeBody {
  zorl::Result<void> validate_home(const Joints&) const {
    return zorl::fail("calibration limits of left_knee exclude Home");
  }
};

TEST_F(ControlLoopPolicy, HomeOutsideTheCalibratedLimitsKeepsThePolicyOff) {
  NarrowLimitsBody body;
  ControlLoop<NarrowLimitsBody> loop(
      inputs_for(rig_.params, rig_.shared, rig_.intents, rig_.clock, rig_.waiter), body);
  zorl::log::Capture capture;
  ASSERT_TRUE(loop.start());
  EXPECT_FALSE(loop.policy().controller());
  const auto error = rig_.shared.policy_error.load();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "calibration limits of left_knee exclude Home");
  EXPECT_EQ(capture.with_message("policy unavailable; holding the pose").size(), 1u);
  const auto statuses = capture.with_message("startup status");
  bool failed = false;
  for (const auto& line : statuses) {
    failed = failed || (*line.field("step") == "3" && *line.field("status") == "failed" &&
                        *line.field("detail") == *error);
  }
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace gaitd::control
