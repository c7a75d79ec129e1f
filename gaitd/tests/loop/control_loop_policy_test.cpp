/*
 * Steps the control loop through its ticks on a manual clock and checks what sets the joint
 * targets: the hold pose, the ramp to Home or a model. Parameters and the fake body's readings are
 * set first, because start() loads the model and judges the pose; then the enable is raised or
 * dropped through the intents and the loop is ticked. Results come back through the published
 * snapshot, the shared flags, the captured log and the last targets the body received. Refusals
 * and failures are checked along with the text they report.
 */
#include "gaitd/loop/control_loop.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "control_loop_rig.hpp"
#include "testing/temp_folder.hpp"
#include "walk_model_fixture.hpp"

namespace gaitd::control::loop_test {
namespace {

// The policy over a generated model whose every action is 0.5, without a
// deployment contract, so its Home is the built-in one.
class ControlLoopPolicy : public ::testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body, so no test goes on without the
  // model. The parameters have to point at it before a loop is made from them.
  void SetUp() override {
    auto made = gaitd_test::use_constant_walk_model(rig_.params, folder_.path());
    ASSERT_TRUE(made) << made.error().text;
  }

  // Enabled, then ticks until the ramp has ended and the policy drives.
  void home_and_drive(ControlLoop<FakeBody>& loop) {
    // One tick enables and begins the ramp, 100 ticks of 20 ms cover its 2 s, and one more lets
    // the policy drive: 1 + 100 + 1 = 102.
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
    // The shared state outlives the loop of each case, so an error left by an earlier one would
    // otherwise be compared below.
    rig.shared.policy_error.reset();
    // This overwrites the rig's walk path and nothing puts it back, so the case with the generated
    // model has to come first.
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
    // The shared error and the detail of the step's last status carry the same text. Success
    // leaves no error, compared here as an empty string.
    EXPECT_EQ(error ? *error : "", c.status == "failed" ? step3[1].second : "");
    // No deployment documents lie beside the model.
    EXPECT_TRUE(rig.shared.deployment_error.load());
  }
}

TEST_F(ControlLoopPolicy, EnableRampsToHomeThenThePolicyDrives) {
  // Shifts joint 3 before the loop reads the body, for the halfway check below: a joint that
  // starts 0.2 above Home should then be commanded 0.1 above it.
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
  // The count covers the whole capture, so it also shows that disabling starts no second ramp.
  EXPECT_EQ(capture.with_message("enabling the policy: torque on, ramping to home").size(), 1u);
}

TEST_F(ControlLoopPolicy, PolicyWaitsForTheImuAndWarnsOnce) {
  rig_.body.state.imu_converged = false;
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  zorl::log::Capture capture;
  home_and_drive(loop);
  // The ramp needs no converged IMU: ready() is already true here, and the IMU alone holds the
  // policy back.
  EXPECT_TRUE(loop.policy().ready());
  EXPECT_EQ(behaviour(), "held");
  EXPECT_EQ(capture
                .with_message(
                    "IMU converging (keep the robot still) — the policy starts when it is ready")
                .size(),
            1u);
  rig_.body.state.imu_converged = true;
  // One tick is enough now, with no new enable and no second ramp.
  loop.tick();
  EXPECT_EQ(behaviour(), "walk");
}

TEST_F(ControlLoopPolicy, SeatedEnableRisesThroughSitstandWithoutHoming) {
  ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
  auto sitstand = ::testing::make_interface_model(folder_.path(), "sitstand.onnx", layout);
  ASSERT_TRUE(sitstand) << sitstand.error().text;
  rig_.params.policy.sitstand = *sitstand;
  // Moves both legs away from the fake's pose, five joints on each side, and leaves joints 5 to 9
  // alone; start() then judges the robot seated.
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
  // A single enabled tick clears the seated flag and makes the policy ready, where homing would
  // take 2 s.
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
  // The refusal wraps the reason published by the home check, seen bare below, between what cannot
  // be entered and what the operator is to do.
  const std::string not_homed =
      "不能进入保持：尚未完成回 HOME，或正在卸力 / 关机；请回 HOME、扶正后重新按键";
  auto refused = capture.with_message("Z17 policy start refused before inference");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(*refused[0].field("reason"), not_homed);
  EXPECT_EQ(*rig_.shared.policy_start_refusal.load(), not_homed);
  EXPECT_FALSE(rig_.intents.read().policy_enabled) << "the enable is spent";
  EXPECT_EQ(rig_.shared.home_check.load()->reason, "尚未完成回 HOME，或正在卸力 / 关机");

  // The first refusal cleared the enable, so this one opens a new episode and the same capture
  // then holds two refusals.
  rig_.intents.set_policy_enabled(true);
  loop.tick();
  EXPECT_EQ(capture.with_message("Z17 policy start refused before inference").size(), 2u);
}

TEST_F(ControlLoopPolicy, FailedInferenceHoldsThePose) {
  auto loop = rig_.loop();
  ASSERT_TRUE(loop.start());
  home_and_drive(loop);
  ASSERT_EQ(behaviour(), "walk");
  // Echoing is switched off first so that the NaN stays in the reading instead of being replaced
  // by written targets.
  rig_.body.state.echo_targets = false;
  rig_.body.state.frame.positions[2] = std::numeric_limits<double>::quiet_NaN();
  zorl::log::Capture capture;
  loop.tick();
  EXPECT_EQ(behaviour(), "held");
  const auto failed = capture.with_message("inference failed; holding");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].field("error")->ends_with("non-finite observation"));
  // NaN is unequal even to itself, so this equality also shows that the bad reading did not reach
  // the targets.
  EXPECT_EQ(*rig_.body.state.last_targets, loop.hold_pose());
}

TEST_F(ControlLoopPolicy, TorqueRefusedKeepsTheRobotLimp) {
  // The loop is a template over the body type, so this set_torque hides the fake's and is the one
  // called. The rig's loop() is tied to FakeBody, hence the loop built directly below.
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
  // Unlike a refused start, refused torque does not spend the enable: three ticks try three times.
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
    // The body's text must arrive unchanged both in the shared error and in the status of step 3.
    failed = failed || (*line.field("step") == "3" && *line.field("status") == "failed" &&
                        *line.field("detail") == *error);
  }
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace gaitd::control::loop_test
