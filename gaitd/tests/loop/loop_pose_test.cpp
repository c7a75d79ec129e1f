// Where the loop says the robot is: the odometry it keeps while the body
// trusts its IMU, and the pose of every body that the state and the raw
// record carry.
#include <gtest/gtest.h>

#include "loop_rig.hpp"
#include "odometry/odometry.hpp"
#include "zorl_control/body/joints.hpp"

namespace gaitd::control {
namespace {

using test_rig::Rig;

// Drives the control loop over the fake body and compares the published state with values computed
// apart from the loop. The first test feeds the loop's hold pose to a fresh odometry, once per
// tick that should have counted, and compares trunk heights. The second recomputes the body poses
// from the joints in the same snapshot, then checks their JSON text. Both set the fake body
// between ticks, so a change shows up only after the next tick.
odometry::Odometry odometry_after(int updates, const zorl_control::io::Joints& joints) {
  auto odo = odometry::Odometry::for_embedded_model();
  for (int i = 0; i < updates; ++i) odo.update(joints, {});
  return odo;
}

TEST(LoopPose, TheOdometryWaitsForTheFakeBodysImuFlag) {
  Rig<> rig;
  rig.params.bus.protocol = gaitd_params::BusProtocol::feetech;
  rig.body.state.imu_converged = false;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  ASSERT_TRUE(loop.odometry());
  for (int i = 0; i < 60; ++i) loop.tick();
  // This copies the state, so it stays as it was while later ticks publish new snapshots.
  const auto held = *rig.shared.snapshot.load()->state;
  EXPECT_EQ(held.odom.position, (rpc::Vec3{})) << "never moved";
  EXPECT_EQ(held.odom.yaw, 0.0);
  EXPECT_FALSE(rig.shared.sensors_live.load());

  rig.body.state.imu_converged = true;
  for (int i = 0; i < 3; ++i) loop.tick();
  const auto moved = *rig.shared.snapshot.load()->state;
  // Three converged ticks must equal three updates: the 60 ticks before convergence count for
  // nothing.
  const auto expected = odometry_after(3, loop.hold_pose());
  EXPECT_DOUBLE_EQ(moved.odom.position[2], expected.base_position().z);
  EXPECT_GT(moved.odom.position[2], 0.05) << "the trunk stands above its feet";
  EXPECT_TRUE(rig.shared.sensors_live.load());
}

TEST(LoopPose, EveryBodysPoseFromTheSampleInModelOrder) {
  Rig<> rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  loop.tick();
  const auto state = *rig.shared.snapshot.load()->state;
  zorl_control::io::Joints measured{};
  std::copy(state.joints.begin(), state.joints.end(), measured.begin());
  const auto poses = zorl_control::joints::model_poses(measured);
  // Both sizes are asserted before the loop, which indexes the skeleton and the recomputed poses
  // with the same i.
  ASSERT_EQ(state.skeleton.size(), kinematics::embedded_model()->body_names().size());
  ASSERT_EQ(state.skeleton.size(), poses.size());
  for (std::size_t i = 0; i < poses.size(); ++i) {
    const auto& p = poses[i];
    // Exact comparison works because both sides come from the same measured joints; the quaternion
    // below is compared in the order w, x, y, z.
    EXPECT_EQ(state.skeleton[i].pos, (rpc::Vec3{p.position.x, p.position.y, p.position.z})) << i;
    EXPECT_EQ(state.skeleton[i].quat,
              (rpc::Quat{p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z}))
        << i;
  }
  EXPECT_EQ(state.skeleton[0].pos, (rpc::Vec3{})) << "the trunk is the frame";
  const std::string line = rpc::robot_state_line(state);
  EXPECT_NE(line.find(R"("skeleton":[{"pos":[0.0,0.0,0.0],"quat":[1.0,0.0,0.0,0.0]},)"),
            std::string::npos)
      << line;

  // Without a sample there is nothing to pose, and the member is left out.
  rig.body.state.read_failures_left = 10;
  // One failed read would not empty the skeleton, as the loop first coasts on its last sample;
  // four ticks outlast that.
  for (int i = 0; i < 4; ++i) loop.tick();
  const auto blind = *rig.shared.snapshot.load()->state;
  EXPECT_TRUE(blind.skeleton.empty());
  EXPECT_EQ(rpc::robot_state_line(blind).find("skeleton"), std::string::npos);
}

}  // namespace
}  // namespace gaitd::control
