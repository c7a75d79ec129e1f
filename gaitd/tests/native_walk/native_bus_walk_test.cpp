// A generated walk model with its deployment driving the robot on the
// emulated native bus, whose servos reach each goal they are sent: the
// odometry and body poses of every tick and the behaviour label the bus
// refines, as the state and the raw record carry them.
//
// In a program of its own: the walk's deployment installs its Home and gain
// for the whole process, which no other test may share.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "gaitd/loop/loop_start.hpp"
#include "gaitd/loop/loop_tick.hpp"
#include "gaitd/telemetry/raw_records.hpp"
#include "loop/emulated_bus_rig.hpp"
#include "odometry/odometry.hpp"
#include "testing/deployment_documents.hpp"
#include "testing/raw_decoder.hpp"
#include "walk_label_cases.hpp"
#include "walk_model_fixture.hpp"
#include "zorl_control/body/feetech/feetech_targets.hpp"
#include "zorl_control/body/joints.hpp"
#include "zorl_control/deployment/zo1910_profile.hpp"

namespace gaitd::control {
namespace {

// Each goal a Sync Write sends becomes the servo's present position, as an
// unloaded servo has reached it by the next read.
void servos_follow_goals(testing::FeetechEmulator& emulator) {
  emulator.set_on_request([&emulator](const testing::FeetechRequest& request) {
    constexpr std::uint8_t SYNC_WRITE = 0x83;
    constexpr std::uint8_t PRESENT_POSITION = 56;
    const std::span<const std::uint8_t> p = request.params;
    if (request.instruction != SYNC_WRITE || p.size() < 2 ||
        p[0] != zorl_control::feetech::GOAL_REGISTER || p[1] < 2) {
      return;
    }
    const std::size_t row = std::size_t{p[1]} + 1;
    for (std::size_t at = 2; at + row <= p.size(); at += row) {
      emulator.set_registers(p[at], PRESENT_POSITION, p.subspan(at + 1, 2));
    }
  });
}

// The robot on the emulated bus, which stands at the HAT's port as far as
// the loop knows, with a walk model that carries its deployment contract.
struct NativeWalkRig : test_rig::EmulatedBusRig {
  NativeWalkRig() : EmulatedBusRig({.slowdown = 20}) {
    servos_follow_goals(emulator);
    params.bus.port = zorl_control::selftrained_profile::HAT_PORT;
    std::filesystem::create_directories(folder / "walk");
    auto made = gaitd_test::use_constant_walk_model(params, folder / "walk");
    EXPECT_TRUE(made) << made.error().text;
    namespace fixtures = zorl_control::deployment::fixtures;
    if (made) fixtures::write_model_documents(*params.policy.walk, fixtures::walk_contract());
  }
  rpc::RobotState state() const { return *shared->snapshot.load()->state; }
};

// One tick, and the odometry `expected` fed the tick's sample when it was
// fresh (a late read on a loaded machine reuses the last one, and moves
// neither): the loop's must be the same, and every body of the model has
// its pose.
void tick_and_follow(ControlLoop<bring_up::ServoBody>& loop, const NativeWalkRig& rig,
                     odometry::Odometry& expected) {
  loop.tick();
  const auto snapshot = rig.shared->snapshot.load();
  const rpc::RobotState& state = *snapshot->state;
  ASSERT_EQ(state.joints.size(), zorl_control::io::JOINT_COUNT);
  ASSERT_TRUE(state.imu);
  zorl_control::io::Joints joints{};
  std::copy(state.joints.begin(), state.joints.end(), joints.begin());
  ASSERT_TRUE(snapshot->loop.sample_word);
  if (*snapshot->loop.sample_word == "fresh") {
    const auto& q = state.imu->quat;
    expected.update(joints, {q[0], q[1], q[2], q[3]});
  }
  const kinematics::Vec3 at = expected.base_position();
  ASSERT_EQ(state.odom.position, (rpc::Vec3{at.x, at.y, at.z}));
  ASSERT_EQ(state.odom.yaw, expected.yaw());
  const auto poses = zorl_control::joints::model_poses(joints);
  ASSERT_EQ(state.skeleton.size(), poses.size());
  for (std::size_t i = 0; i < poses.size(); ++i) {
    const auto& p = poses[i];
    ASSERT_EQ(state.skeleton[i].pos, (rpc::Vec3{p.position.x, p.position.y, p.position.z})) << i;
  }
}

TEST(NativeBusWalk, TheWalkDrivesWithOdometryPosesAndTheRefinedLabel) {
  NativeWalkRig rig;
  ASSERT_TRUE(rig.body);
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  const auto policy_error = rig.shared->policy_error.load();
  ASSERT_TRUE(loop.policy().controller()) << (policy_error ? *policy_error : "no error");
  ASSERT_TRUE(rig.body->imu_converged()) << "the start-up wait ends once the IMU has converged";
  ASSERT_EQ(kinematics::embedded_model()->body_names().size(),
            zorl_control::joints::model_poses({}).size());

  // From the first tick on, through the start-up pose, the torque going on
  // and the ramp to Home that init asks for, until the hold check passes
  // there, then the enable, until the policy drives.
  auto expected = odometry::Odometry::for_embedded_model();
  tick_and_follow(loop, rig, expected);
  const double start_height = rig.state().odom.position[2];
  EXPECT_GT(start_height, 0.05) << "the trunk stands above its feet";
  rig.intents.request_init();
  const auto ready_to_hold = [&] {
    const auto check = rig.shared->home_check.load();
    return check && check->ready;
  };
  for (int i = 0; i < 400 && !ready_to_hold(); ++i) {
    tick_and_follow(loop, rig, expected);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(ready_to_hold()) << "at Home, upright, on three frames";
  rig.intents.set_policy_enabled(true);
  for (int i = 0; i < 50 && !loop.policy().drove_last_tick(); ++i) {
    tick_and_follow(loop, rig, expected);
    if (HasFatalFailure()) return;
  }
  const auto refused = rig.shared->policy_start_refusal.load();
  ASSERT_TRUE(loop.policy().drove_last_tick()) << (refused ? *refused : "no refusal");
  EXPECT_NE(rig.state().odom.position[2], start_height) << "Home stands the trunk elsewhere";

  for (const auto& c : gaitd_test::WALK_LABEL_CASES) {
    SCOPED_TRACE(c.what);
    rig.intents.set_pose(0.0, 0.0, 0.05, c.pose);
    rig.intents.set_velocity(c.velocity[0], c.velocity[1], c.velocity[2]);
    tick_and_follow(loop, rig, expected);
    ASSERT_TRUE(loop.policy().drove_last_tick());
    EXPECT_EQ(rig.state().policy, c.label);
    const auto snapshot = rig.shared->snapshot.load();
    ASSERT_TRUE(snapshot->loop.control);
    EXPECT_EQ(telemetry::name(snapshot->loop.control->scale_use), c.label);
  }

  // The raw record of the cycle carries the label and the poses, last.
  const auto record = raw_stream::channel_record(*rig.shared->snapshot.load());
  ASSERT_TRUE(record) << record.error().text;
  const auto frame = testing::next_frame(*record);
  ASSERT_TRUE(frame && *frame);
  const auto value = testing::decode_value((*frame)->body);
  ASSERT_TRUE(value) << value.error().text;
  const auto* state = value->find("state");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->keys().back(), "skeleton");
  EXPECT_EQ(std::get<testing::RawValue::Array>(state->find("skeleton")->data).size(),
            rig.state().skeleton.size());
  EXPECT_EQ(std::get<std::string>(state->find("policy")->data), "hold");

  // A velocity intent gone stale: the deadman's zero is no walk.
  rig.intents.set_pose(0.0, 0.0, 0.05, false);
  rig.intents.set_velocity(0.2, 0.0, 0.0);
  rig.emulator.advance_clock(std::chrono::milliseconds(rig.params.safety.deadman_ms + 1));
  tick_and_follow(loop, rig, expected);
  ASSERT_TRUE(loop.policy().drove_last_tick());
  EXPECT_EQ(rig.state().policy, "hold");
}

}  // namespace
}  // namespace gaitd::control
