/*
 * Drives the in-memory body through the calls a real one takes and checks what comes back. Tests
 * that need special behaviour fill a FakeBodyState first and build the body from it; the rest use
 * the defaults. Results are read from the returned frames and from body.state, where the fake
 * records commands and counts successful calls. Failures are set up in that same state, before the
 * call that is to fail.
 */
#include "zorl_control/body/fake_body.hpp"

#include <gtest/gtest.h>

#include "zorl_control/deployment/deployment_home.hpp"

namespace zorl_control::io {
namespace {

TEST(FakeBody, FirstReadStandsStillAtHome) {
  FakeBody body;
  auto frame = body.read();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->positions, deployment::DEFAULT_HOME);
  // The literals pin the home pose itself, which the comparison with the constant cannot do.
  EXPECT_EQ(frame->positions[2], -0.4579);  // left_hip_pitch
  EXPECT_EQ(frame->positions[14], -0.453);  // right_ankle
  EXPECT_EQ(frame->velocities, Joints{});
  EXPECT_EQ(frame->currents_ma, Joints{});
  EXPECT_EQ(frame->imu, (ImuFrame{{0, 0, 0}, {0, 0, -1}, {1, 0, 0, 0}}));
  EXPECT_EQ(body.state.reads, 1u);
}

TEST(FakeBody, TargetsEchoAsPositionsOnlyWhenAsked) {
  // All fifteen values differ, so a swapped or shifted joint shows up.
  const Joints targets = {0.1,  -0.2, 0.3,  -0.4, 0.5,  0.6, -0.7, 0.8,
                          -0.9, 1.0,  -1.1, 1.2,  -1.3, 1.4, -1.5};
  for (bool echo : {true, false}) {
    SCOPED_TRACE(echo);
    FakeBodyState state;
    state.echo_targets = echo;
    FakeBody body(state);
    ASSERT_TRUE(body.write_targets(targets));
    auto frame = body.read();
    ASSERT_TRUE(frame);
    // Without echo the frame stays at home, yet the write is still recorded and counted.
    EXPECT_EQ(frame->positions, echo ? targets : deployment::DEFAULT_HOME);
    EXPECT_EQ(frame->velocities, Joints{});
    EXPECT_EQ(body.state.last_targets, targets);
    EXPECT_EQ(body.state.writes, 1u);
  }
}

TEST(FakeBody, SetUpFailuresComeFirstAndCountNothing) {
  FakeBodyState state;
  state.fail_next_read = true;
  state.read_failures_left = 2;
  FakeBody body(state);
  // The two settings add up: one failure from the flag and two from the counter make three, and
  // the fourth read succeeds.
  for (int i = 0; i < 3; ++i) {
    auto frame = body.read();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), BusError::simulated());
    EXPECT_EQ(frame.error().text(), "simulated failure");
  }
  EXPECT_EQ(body.state.reads, 0u);
  EXPECT_TRUE(body.read());
  EXPECT_EQ(body.state.reads, 1u);
  EXPECT_FALSE(body.state.fail_next_read);
  EXPECT_EQ(body.state.read_failures_left, 0u);
}

TEST(FakeBody, SlowValuesAreConstantOrFail) {
  FakeBody body;
  auto slow = body.read_slow();
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->volts, pack_half_v);
  EXPECT_NEAR(slow->volts, 7.4, 1e-12);
  for (double t : slow->temps_c) EXPECT_EQ(t, 32.0);

  FakeBodyState state;
  // An empty optional is how a test asks for a failing slow read.
  state.slow.reset();
  FakeBody without(state);
  auto failed = without.read_slow();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "simulated failure");
}

TEST(FakeBody, CommandsAreRecordedAndNeverMoveTheJoints) {
  FakeBody body;
  ASSERT_TRUE(body.reboot_servo(20));
  ASSERT_TRUE(body.reboot_servo(20));
  ASSERT_TRUE(body.reboot_servo(10));
  ASSERT_TRUE(body.set_torque(true));
  ASSERT_TRUE(body.set_torque(false));
  ASSERT_TRUE(body.set_position_gain(800));
  // Repeated reboots are kept in order, not merged. Torque holds the last command, while
  // torque_switches counts both.
  EXPECT_EQ(body.state.rebooted_ids, (std::vector<std::uint8_t>{20, 20, 10}));
  EXPECT_EQ(body.state.torque, false);
  EXPECT_EQ(body.state.torque_switches, 2u);
  EXPECT_EQ(body.state.gain, 800);
  EXPECT_EQ(body.read()->positions, deployment::DEFAULT_HOME);
}

TEST(FakeBody, FlagsAnswerAsBuiltAndTheInterfaceDefaultsHold) {
  FakeBody body;
  EXPECT_FALSE(body.reports_effort());
  EXPECT_FALSE(body.reports_velocity());
  EXPECT_TRUE(body.imu_converged());
  EXPECT_FALSE(body.feetech_snapshot());
  EXPECT_EQ(body.last_sync_read_trace(), nullptr);
  EXPECT_FALSE(body.status_flags());
  EXPECT_EQ(body.stale_joints(), StaleJoints{});
  for (const auto& joint : body.stale_joints()) EXPECT_FALSE(joint);
  EXPECT_EQ(body.imu_stale_counts(), (ImuStaleCounts{0, 0}));

  FakeBodyState state;
  state.imu_converged = false;
  state.reports_velocity = true;
  state.reports_effort = true;
  FakeBody chosen(state);
  EXPECT_FALSE(chosen.imu_converged());
  EXPECT_TRUE(chosen.reports_velocity());
  EXPECT_TRUE(chosen.reports_effort());
}

}  // namespace
}  // namespace zorl_control::io
