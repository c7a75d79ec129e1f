/*
 * Runs a walking robot through a foreseen fall and follows the loop's answer in the published
 * behaviour, the gain and the log. The shared rig homes the robot and gets it walking, then swaps
 * in a tilted IMU frame and ticks on. From there the normal path is limp, landed, posing to Home,
 * and back to the policy. The other tests cover a fall that triggers no limp and a limp that is
 * broken off. Ticks are 20 ms apart, so the durations in the log translate directly into tick
 * counts.
 */
#include "gaitd/loop/motion/fall_phase.hpp"

#include <gtest/gtest.h>

#include "loop_rig.hpp"

namespace gaitd::control {
namespace {

using namespace test_rig;

// Tilted forward and rotating further: with a gyro of 3 rad/s the fall is
// foreseen (-0.8 + 1.5 · 0.3 > -0.5); with 0.9 rad/s it falls just short.
zorl_control::io::ImuFrame tipping(double gyro_y) {
  zorl_control::io::ImuFrame imu;
  imu.gravity = {0.5, 0.0, -0.8};
  // Gravity's z changes at gravity x times the pitch rate: 0.5 · 3.0 = 1.5 per second, the rate
  // the log line reports, and 0.5 · 0.9 = 0.45 for the slower tip.
  imu.gyro = {0.0, gyro_y, 0.0};
  return imu;
}

// A walking robot with the limp fall switched on.
struct FallRig : Rig<> {
  explicit FallRig(Models& models) {
    models.walk_only(params);
    params.safety.limp_fall = true;
  }

  // Drives, tips the robot and ticks on.
  void drive_then_tip(ControlLoop<FakeBody>& loop, double gyro_y, int ticks) {
    // A failed ASSERT in here returns from this helper only; the test that called it carries on.
    ASSERT_TRUE(loop.start());
    home_and_drive(*this, loop);
    ASSERT_EQ(behaviour(), "walk");
    // The tilt comes only once the robot walks, so homing and the start of the walk see the
    // earlier IMU frame.
    body.state.frame.imu = tipping(gyro_y);
    for (int i = 0; i < ticks; ++i) loop.tick();
  }

  // Dereferences the gain without a check, so call it only after a tick has published a state that
  // carries one.
  std::uint16_t gain() const { return *shared.snapshot.load()->state->safety.gain; }
};

class FallPhaseLoop : public ::testing::Test {
 protected:
  Models models_;
};

TEST_F(FallPhaseLoop, LimpThenLandThenPoseBackToThePolicy) {
  struct Case {
    const char* label;
    bool keeps_rolling;
    int limp_ticks;  // from the limp's first tick to the landing
    const char* limp_ms;
    const char* timed_out;
  };
  for (const Case& c : {Case{"lies still", false, 10, "200", "false"},
                        Case{"keeps rolling", true, 75, "1500", "true"}}) {
    SCOPED_TRACE(c.label);
    FallRig rig(models_);
    auto loop = rig.loop();
    zorl::log::Capture capture;
    // The prediction has to hold for three ticks: the limp begins on the third, which the 200 ms
    // measured ten ticks later confirms.
    rig.drive_then_tip(loop, 3.0, 3);
    const auto falling = capture.with_message("falling — going limp to land soft");
    ASSERT_EQ(falling.size(), 1u);
    EXPECT_EQ(*falling[0].field("gravity_z"), "-0.80");
    EXPECT_EQ(*falling[0].field("rate"), "1.50");
    EXPECT_EQ(*falling[0].field("gain"), "50");
    EXPECT_EQ(rig.behaviour(), "limp_fall");
    EXPECT_EQ(rig.gain(), 50);
    EXPECT_EQ(rig.shared.snapshot.load()->state->move.applied, (rpc::Vec3{0.0, 0.0, 0.0}));

    // The tilt stays and only the rotation stops, so stillness is what ends the limp early. With
    // the gyro still at 3 rad/s the limp runs to its time limit, 75 · 20 ms = 1500 ms.
    if (!c.keeps_rolling) rig.body.state.frame.imu.gyro = {0.0, 0.0, 0.0};
    // Stops one tick before the landing, so that the next tick pins the exact moment.
    for (int i = 0; i < c.limp_ticks - 1; ++i) loop.tick();
    EXPECT_TRUE(capture.with_message("landed — posing back to standing").empty());
    loop.tick();
    const auto landed = capture.with_message("landed — posing back to standing");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(*landed[0].field("limp_ms"), c.limp_ms);
    EXPECT_EQ(*landed[0].field("timed_out"), c.timed_out);
    EXPECT_EQ(*landed[0].field("pose_ms"), "600");
    EXPECT_EQ(capture.with_message("falling — going limp to land soft").size(), 1u)
        << "one line per fall, however long the prediction holds";

    rig.body.state.frame.imu = {};
    loop.tick();
    EXPECT_EQ(rig.behaviour(), "limp_pose");
    EXPECT_EQ(rig.gain(), 160);
    // With the tick above this makes 30 ticks of 20 ms, the 600 ms announced as pose_ms.
    for (int i = 0; i < 29; ++i) loop.tick();  // 600 ms of posing
    EXPECT_EQ(capture.with_message("posed — handing back to the standing policy").size(), 1u);
    EXPECT_EQ(*rig.body.state.last_targets, zorl_control::deployment::home_pose());
    EXPECT_EQ(loop.hold_pose(), zorl_control::deployment::home_pose());
    loop.tick();
    EXPECT_EQ(rig.behaviour(), "walk") << "the policy has the robot again";
  }
}

TEST_F(FallPhaseLoop, NoLimpWhenSwitchedOffOrTheTipFallsShort) {
  struct Case {
    const char* label;
    bool limp_fall;
    double gyro_y;
  };
  for (const Case& c : {Case{"switched off", false, 3.0}, Case{"falls short", true, 0.9}}) {
    SCOPED_TRACE(c.label);
    FallRig rig(models_);
    rig.params.safety.limp_fall = c.limp_fall;
    auto loop = rig.loop();
    zorl::log::Capture capture;
    // For the slow tip the forecast is -0.8 + 0.45 · 0.3 = -0.665, still below -0.5, and 50 ticks
    // of it must not add up to a limp.
    rig.drive_then_tip(loop, c.gyro_y, 50);
    EXPECT_TRUE(capture.with_message("falling — going limp to land soft").empty());
    EXPECT_EQ(rig.behaviour(), "walk");
    // Lying on its side: the fall verdict works either way.
    rig.body.state.frame.imu.gravity = {0.0, 1.0, 0.0};
    for (int i = 0; i < 10; ++i) loop.tick();
    EXPECT_TRUE(rig.shared.fallen.load());
  }
}

TEST_F(FallPhaseLoop, DisablingThePolicyWhileLimpHoldsThePoseItLiesIn) {
  FallRig rig(models_);
  auto loop = rig.loop();
  zorl::log::Capture capture;
  rig.drive_then_tip(loop, 3.0, 3);
  ASSERT_EQ(rig.behaviour(), "limp_fall");
  // Taken before the policy is disabled, since the hold pose must become the measured positions
  // and not Home.
  const Joints lying = rig.body.state.frame.positions;
  rig.intents.set_policy_enabled(false);
  loop.tick();
  EXPECT_EQ(capture.with_message("limp-fall abandoned — something else took the robot").size(), 1u);
  EXPECT_EQ(rig.behaviour(), "held");
  EXPECT_EQ(loop.hold_pose(), lying);
  EXPECT_EQ(*rig.body.state.last_targets, lying);
}

}  // namespace
}  // namespace gaitd::control
