/*
 * Follows requests for init, relax, reboot, shutdown and home from the intents into torque, motion
 * mode and log lines. Most tests go through the whole loop: a request is placed, the next tick
 * takes it, and the fake body and the captured log show the outcome. The last fixture builds the
 * policy driver by hand and calls the lifecycle directly. Requests are used up even when the bus
 * refuses them, and a shutdown is final for the run.
 */
#include "gaitd/loop/motion/lifecycle.hpp"

#include <gtest/gtest.h>

#include "loop_rig.hpp"

namespace gaitd::control {
namespace {

using namespace test_rig;

TEST(LifecycleInit, ByModeAndSample) {
  struct Case {
    const char* label;
    int ticks_before;  // ticks after an earlier init, to be homing or at Home
    bool no_sample;    // the bus went silent for longer than the coasting
    const char* line;
    std::string state;  // of "nothing to bring up"
    MotionMode mode;
  };
  const std::vector<Case> cases = {
      {"limp, with a sample", -1, false, "robot.init: torque on, ramping to home", "",
       MotionMode::homing},
      {"limp, bus silent", -1, true, "robot.init: nothing to bring up", "Limp", MotionMode::limp},
      {"homing", 10, false, "robot.init: nothing to bring up", "Homing", MotionMode::homing},
      {"at Home", 101, false, "robot.init: re-homing from the current pose", "",
       MotionMode::homing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    loop.tick();
    // The -1 in the table means no earlier init, so the robot is still limp from the start.
    if (c.ticks_before >= 0) {
      rig.intents.request_init();
      // The first of these ticks takes the init and starts the ramp of 2 s, or 100 ticks. Ten
      // ticks are well inside it, and the 101st ends it.
      for (int i = 0; i < c.ticks_before; ++i) loop.tick();
    }
    if (c.no_sample) {
      rig.body.state.read_failures_left = 5;
      // After these three the next tick has no sample left, and an init needs one as the start of
      // its ramp.
      for (int i = 0; i < 3; ++i) loop.tick();  // coasting on the last sample
    }
    // Kept from before the second init, so that the homing case can show that neither the start
    // pose nor the start time was replaced.
    const auto ramp_before = loop.policy().homing_state();
    const auto switches = rig.body.state.torque_switches;
    zorl::log::Capture capture;
    rig.intents.request_init();
    loop.tick();
    const auto lines = capture.with_message(c.line);
    ASSERT_EQ(lines.size(), 1u);
    if (!c.state.empty()) {
      EXPECT_EQ(lines[0].level, zorl::log::Level::info);
      EXPECT_TRUE(lines[0].field("state")->starts_with(c.state)) << *lines[0].field("state");
    } else {
      EXPECT_EQ(*lines[0].field("HOME_RAMP"), "2");
    }
    EXPECT_EQ(loop.policy().mode(), c.mode);
    // Only a limp robot needs its torque switched on; homing again from Home finds it on already.
    const bool switched = std::string(c.label) == "limp, with a sample";
    EXPECT_EQ(rig.body.state.torque_switches, switches + (switched ? 1 : 0));
    if (std::string(c.label) == "homing") {
      EXPECT_EQ(loop.policy().homing_state(), ramp_before) << "the running ramp goes on";
    }
  }
}

TEST(LifecycleInit, TorqueRefusedKeepsTheRobotLimpAndUsesTheRequest) {
  Rig<FailingBody<>> rig;
  // The value names the switch that is refused: true fails torque on, false fails torque off.
  rig.body.refuse_torque = true;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
  rig.intents.request_init();
  loop.tick();
  // A second tick without a new request: still one error line, so a refused init is not tried
  // again by itself.
  loop.tick();
  const auto refused = capture.with_message("cannot enable torque");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(*refused[0].field("error"), "bus transaction failed: torque refused");
  EXPECT_EQ(loop.policy().mode(), MotionMode::limp);
}

TEST(LifecycleRelax, TorqueOffMakesTheRobotLimpAndAFailureChangesNothing) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    Rig<FailingBody<>> rig;
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    rig.intents.request_init();
    loop.tick();
    ASSERT_EQ(loop.policy().mode(), MotionMode::homing);
    // Set only after the init, whose torque on must succeed first.
    if (refused) rig.body.refuse_torque = false;
    zorl::log::Capture capture;
    rig.intents.request_relax();
    loop.tick();
    EXPECT_EQ(capture.with_message("robot.relax: torque off").size(), refused ? 0u : 1u);
    const auto warned = capture.with_message("cannot cut torque; the robot is still powered");
    ASSERT_EQ(warned.size(), refused ? 1u : 0u);
    if (refused) {
      EXPECT_EQ(*warned[0].field("error"), "bus transaction failed: torque refused");
    }
    // The mode follows what the servos really do: after a refused cut the robot is still powered,
    // so it must not count as limp.
    EXPECT_EQ(loop.policy().mode(), refused ? MotionMode::homing : MotionMode::limp);
    // Torque is still on when the cut was refused and off when it worked, hence the same flag as
    // the expected value.
    EXPECT_EQ(rig.body.state.torque, std::optional(refused));
  }
}

TEST(LifecycleReboot, EveryServoInJointOrderThenTheGainIsWrittenAgain) {
  Rig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  rig.intents.request_init();
  loop.tick();
  ASSERT_EQ(rig.body.state.gain, std::optional<std::uint16_t>(200));
  rig.body.state.gain.reset();  // what a rebooted servo forgot
  zorl::log::Capture capture;
  // An empty list stands for every servo.
  rig.intents.request_reboot({});
  loop.tick();
  std::vector<std::string> ids;
  for (const auto& line : capture.with_message("rebooting servo")) {
    EXPECT_EQ(line.target, "zorl_control::safety");
    ids.push_back(*line.field("id"));
  }
  const std::vector<std::string> want = {"20", "21", "22", "23", "24", "30", "31", "32",
                                         "33", "34", "10", "11", "12", "13", "14"};
  EXPECT_EQ(ids, want);
  EXPECT_EQ(rig.body.state.rebooted_ids,
            std::vector<std::uint8_t>(zorl_control::bus::DYNAMIXEL_JOINT_IDS.begin(),
                                      zorl_control::bus::DYNAMIXEL_JOINT_IDS.end()));
  const auto done =
      capture.with_message("robot.rebootMotors: rebooted; init or Start brings the robot up");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(*done[0].field("ids"), "20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 10, 11, 12, 13, 14");
  // A reboot cuts torque first and leaves the robot limp; another init is needed to bring it up.
  EXPECT_EQ(rig.body.state.torque, std::optional(false));
  EXPECT_EQ(loop.policy().mode(), MotionMode::limp);
  // The loop remembers the gain it last wrote and skips equal writes. The reboot has to clear that
  // memory, or the servos would keep the gain they woke up with.
  EXPECT_EQ(rig.body.state.gain, std::optional<std::uint16_t>(200)) << "written again";
  // Without a reboot the gain the loop remembers is not written again.
  rig.body.state.gain.reset();
  loop.tick();
  EXPECT_FALSE(rig.body.state.gain);
}

TEST(LifecycleReboot, AFailedServoEndsTheSeriesAndTheRobotIsLimp) {
  Rig<FailingBody<>> rig;
  rig.body.refuse_reboot = 31;
  // Torque off fails here as well, to show that this alone does not stop the reboots.
  rig.body.refuse_torque = false;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
  rig.intents.request_reboot({30, 31, 32});
  loop.tick();
  EXPECT_EQ(
      capture.with_message("robot.rebootMotors: torque off failed on a servo; rebooting anyway")
          .size(),
      1u);
  // The line is logged before each attempt, so 30 and 31 both appear though only 30 rebooted; 32
  // is never tried.
  EXPECT_EQ(capture.with_message("rebooting servo").size(), 2u);
  EXPECT_EQ(rig.body.state.rebooted_ids, std::vector<std::uint8_t>{30});
  const auto failed = capture.with_message("robot.rebootMotors: failed part-way");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(*failed[0].field("error"), "bus transaction failed: no answer from servo");
  EXPECT_EQ(*failed[0].field("ids"), "30, 31, 32");
  EXPECT_TRUE(
      capture.with_message("robot.rebootMotors: rebooted; init or Start brings the robot up")
          .empty());
  // Limp even though the series failed, since some servos may already have restarted.
  EXPECT_EQ(loop.policy().mode(), MotionMode::limp);
}

TEST(LifecycleShutdown, EmptyBatteryOnlyAtOrBelowSixPointSixVolts) {
  struct Case {
    std::optional<double> volts;  // none: no slow values ever read
    bool setting;
    bool shuts_down;
  };
  // The limit itself counts as empty, 6.61 V does not. A reading of 0.0 V or no reading at all
  // must not power the robot off, nor may a low voltage when the setting is off.
  for (const Case& c : {Case{6.6, true, true}, Case{6.61, true, false}, Case{0.0, true, false},
                        Case{std::nullopt, true, false}, Case{6.0, false, false}}) {
    SCOPED_TRACE(c.volts.value_or(-1.0));
    Rig rig;
    rig.params.safety.battery_empty_shutdown = c.setting;
    if (c.volts) {
      rig.body.state.slow->volts = *c.volts;
    } else {
      rig.body.state.slow.reset();
    }
    auto loop = rig.loop();
    ASSERT_TRUE(loop.start());
    zorl::log::Capture capture;
    // 60 ticks are 1.2 s, enough for one read of the slow values. An empty battery goes on being
    // empty in the ticks after it, yet only one shutdown may follow.
    for (int i = 0; i < 60; ++i) loop.tick();  // the slow values come once a second
    const auto lines = capture.with_message("shutdown: cutting torque and powering off");
    ASSERT_EQ(lines.size(), c.shuts_down ? 1u : 0u);
    if (c.shuts_down) {
      EXPECT_EQ(*lines[0].field("battery_empty"), "true");
    }
    EXPECT_EQ(rig.power_offs, c.shuts_down ? 1 : 0);
  }
}

TEST(LifecycleShutdown, WhileLimpCutsTorqueThenPecksThenPowersOffOnce) {
  Rig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  loop.tick();
  zorl::log::Capture capture;
  rig.intents.request_shutdown();
  loop.tick();
  const auto lines = capture.with_message("shutdown: cutting torque and powering off");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(*lines[0].field("battery_empty"), "false");
  // A limp robot has nothing to sit down from, so the clip is played as take_and_wait; the
  // sit-down plays it as beside_holder while the policy keeps working.
  EXPECT_EQ(rig.clips, (std::vector<ClipCall>{{"peck", ClipUse::take_and_wait, false}}))
      << "the clip comes after the torque cut";
  EXPECT_EQ(rig.power_offs, 1);
  EXPECT_TRUE(loop.lifecycle().powering_off());

  // Powering off for the rest of the run: nothing brings the robot up.
  rig.intents.request_shutdown();
  rig.intents.request_init();
  rig.intents.set_policy_enabled(true);
  loop.tick();
  loop.tick();
  EXPECT_EQ(rig.power_offs, 1);
  // The init is taken and logged once, not kept for later, and the torque stays off.
  EXPECT_EQ(capture.with_message("robot.init ignored: the robot is powering off").size(), 1u);
  EXPECT_EQ(rig.body.state.torque, std::optional(false));
  EXPECT_EQ(loop.policy().mode(), MotionMode::limp);
}

class LifecyclePolicy : public ::testing::Test {
 protected:
  void SetUp() override { models_.walk_only(rig_.params); }
  Models models_;
  Rig<> rig_;
};

TEST_F(LifecyclePolicy, ShutdownWhileWalkingSitsDownFirst) {
  rig_.params.policy.sitstand = models_.model("sitstand.onnx");
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  // The robot must be walking under the policy, because a limp one goes straight to the torque
  // cut.
  home_and_drive(rig_, loop);
  ASSERT_EQ(rig_.behaviour(), "walk");
  zorl::log::Capture capture;
  rig_.intents.request_shutdown();
  loop.tick();
  const auto sitting = capture.with_message("shutdown: sitting down before power off");
  ASSERT_EQ(sitting.size(), 1u);
  EXPECT_EQ(*sitting[0].field("battery_empty"), "false");
  EXPECT_EQ(rig_.clips, (std::vector<ClipCall>{{"peck", ClipUse::beside_holder, true}}));
  EXPECT_TRUE(rig_.shared.sitting.load());
  EXPECT_EQ(rig_.behaviour(), "sit") << "the policy sits the robot down";

  rig_.intents.request_shutdown();  // not taken while the sit-down runs
  // Twice the sit duration of 2 s, counted from the tick the sit began.
  for (int i = 0; i < 199; ++i) loop.tick();
  EXPECT_TRUE(capture.with_message("sit complete: cutting torque and powering off").empty());
  EXPECT_EQ(rig_.power_offs, 0);
  loop.tick();
  EXPECT_EQ(capture.with_message("sit complete: cutting torque and powering off").size(), 1u);
  EXPECT_EQ(rig_.power_offs, 1);
  EXPECT_EQ(rig_.body.state.torque, std::optional(false));
  EXPECT_EQ(rig_.clips.size(), 1u) << "no second clip";
  // The policy is switched off along with the torque, so it does not try to drive a robot that has
  // none.
  EXPECT_FALSE(rig_.intents.read().policy_enabled);
  // Two requests were made but the counter stands at 1: the second was not recorded, so it cannot
  // set off another shutdown once the robot sits.
  EXPECT_EQ(rig_.intents.shutdown_request.load(), 1u);
  EXPECT_TRUE(capture.with_message("shutdown: cutting torque and powering off").empty());
}

TEST_F(LifecyclePolicy, ShutdownOfAFallenRobotCutsTorqueAtOnce) {
  rig_.params.policy.sitstand = models_.model("sitstand.onnx");
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  home_and_drive(rig_, loop);
  rig_.body.state.frame.imu.gravity = {0.0, 1.0, 0.0};  // lying on its side
  // The fall verdict needs some ticks of the new gravity before it is given.
  for (int i = 0; i < 10; ++i) loop.tick();
  ASSERT_TRUE(rig_.shared.fallen.load());
  zorl::log::Capture capture;
  rig_.intents.request_shutdown();
  loop.tick();
  // The sitstand model is configured, so it is the fall alone that rules out sitting down first.
  EXPECT_TRUE(capture.with_message("shutdown: sitting down before power off").empty());
  EXPECT_EQ(capture.with_message("shutdown: cutting torque and powering off").size(), 1u);
  EXPECT_EQ(rig_.power_offs, 1);
  EXPECT_EQ(rig_.behaviour(), "held");
}

TEST_F(LifecyclePolicy, SeatedInitRisesThroughSitstandOffTheNativeBus) {
  rig_.params.policy.sitstand = models_.model("sitstand.onnx");
  // Set before the start, because the loop already reports the robot as seated right after it.
  rig_.body.state.frame.positions = seated_pose();
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  ASSERT_TRUE(loop.seated());
  zorl::log::Capture capture;
  rig_.intents.request_init();
  loop.tick();
  EXPECT_EQ(capture.with_message("robot.init: seated boot — rising via the sitstand policy").size(),
            1u);
  // No ramp to Home here: the mode goes straight to ready and the sitstand policy does the rising.
  EXPECT_EQ(loop.policy().mode(), MotionMode::ready);
  // Cleared in the same tick, so a later init does not take the robot for seated again.
  EXPECT_FALSE(loop.seated());
  EXPECT_EQ(loop.policy().controller()->sit_state(), zorl_control::policy::SitState::rising);
}

// The home request and the end of a manual recovery, on a driver built
// directly: on the native bus the loop loads no policy without deployment
// documents.
class LifecycleOnTheNativeBus : public ::testing::Test {
 protected:
  void SetUp() override {
    policy_ = driver_with_stand_test(models_, true);
    params_.bus.protocol = gaitd_params::BusProtocol::feetech;
  }

  Lifecycle lifecycle() { return Lifecycle(intents_, params_, {}, {}); }
  // The tick works on the fixture's own members: what the lifecycle does to the hold pose is read
  // back from hold_ after the call.
  LifecycleTick tick() { return {clock_.now(), &frame_, policy_, hold_, seated_, gain_}; }

  Models models_;
  zorl::ManualClock clock_;
  // Declared after the clock it is built on, as members are initialised in the order of
  // declaration.
  Intents intents_{clock_};
  gaitd_params::Params params_ = quiet_params();
  PolicyDriver policy_;
  zorl_control::io::SensorFrame frame_ = zorl_control::io::FakeBodyState::standing_at_home();
  // 0.1 on each joint is not the Home pose, so a hold pose that was set to Home can be told from
  // one left alone.
  Joints hold_ = FakeBodyState::filled(0.1);
  bool seated_ = false;
  std::optional<std::uint16_t> gain_;
  FakeBody body_;
};

TEST_F(LifecycleOnTheNativeBus, HomeStopsTheControllerOnlyWhenReady) {
  using zorl_control::policy::SitState;
  struct Case {
    const char* label;
    HomingState mode;
    bool native;
    bool acted;
  };
  const std::vector<Case> cases = {
      {"ready", Ready{}, true, true},
      {"limp", Limp{}, true, false},
      {"homing", Homing{}, true, false},
      {"ready, dynamixel", Ready{}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    params_.bus.protocol =
        c.native ? gaitd_params::BusProtocol::feetech : gaitd_params::BusProtocol::dynamixel;
    // Cases share the fixture, so the hold pose and the sit state are put back each time. Sitting
    // is chosen because a stopped controller reports standing.
    hold_ = FakeBodyState::filled(0.1);
    policy_.set_mode(c.mode);
    policy_.controller()->set_sit_state(SitState::sitting);
    auto life = lifecycle();
    auto t = tick();
    zorl::log::Capture capture;
    intents_.request_home();
    // True in all four cases: the request is taken even where it moves nothing, and it leaves no
    // log line.
    EXPECT_TRUE(life.take_requests(body_, t)) << "a home request cancels an LB press";
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(hold_ == zorl_control::deployment::home_pose(), c.acted);
    // Only a ready robot on the native bus is stopped and sent Home; the other cases keep both the
    // sit state and the hold pose.
    EXPECT_EQ(policy_.controller()->sit_state(), c.acted ? SitState::standing : SitState::sitting);
  }
}

TEST_F(LifecycleOnTheNativeBus, ManualRecoveryEndsWhenTheSkillIsOverOrCutShort) {
  struct Case {
    const char* label;
    bool enabled;
    bool skill_running;
    HomingState mode;
    std::optional<std::string> finished;  // none: the recovery goes on
  };
  const std::vector<Case> cases = {
      {"skill running", true, true, Ready{}, std::nullopt},
      {"skill over", true, false, Ready{}, "true"},
      {"disabled while the skill runs", false, true, Ready{}, "false"},
      {"mode changed while the skill runs", true, true, Limp{}, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    hold_ = FakeBodyState::filled(0.1);
    auto& controller = *policy_.controller();
    // The controller is shared between the cases, so a skill left running by one would spoil the
    // next.
    controller.stop_all();
    if (c.skill_running) {
      ASSERT_TRUE(controller.start_skill(0));
    }
    policy_.set_mode(c.mode);
    intents_.set_policy_enabled(c.enabled);
    auto life = lifecycle();
    // Set by hand, since no button press or request starts the recovery in this test.
    life.manual_recovery_flag() = true;
    auto t = tick();
    IntentsView view = intents_.read();
    zorl::log::Capture capture;
    life.end_manual_recovery(t, view);
    const auto lines = capture.with_message("manual recovery ended; returning HOME");
    ASSERT_EQ(lines.size(), c.finished ? 1u : 0u);
    // While the skill runs, the policy is enabled and the mode is ready, the recovery goes on;
    // losing one of the three ends it.
    EXPECT_EQ(life.manual_recovery(), !c.finished);
    if (!c.finished) continue;
    // True only if the skill came to its own end; disabling the policy or leaving the ready mode
    // counts as cut short.
    EXPECT_EQ(*lines[0].field("finished"), *c.finished);
    // The view is this tick's copy of the intents. Both are switched off, so neither the rest of
    // this tick nor the next read finds the policy enabled.
    EXPECT_FALSE(view.policy_enabled);
    EXPECT_FALSE(intents_.read().policy_enabled);
    EXPECT_FALSE(controller.stand_test_running()) << "the controller was stopped";
    EXPECT_EQ(hold_, zorl_control::deployment::home_pose());
  }
}

}  // namespace
}  // namespace gaitd::control
