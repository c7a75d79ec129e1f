/*
 * Checks that joint values reach the head readout and the forward kinematics by joint name,
 * whatever order a model lists its joints in. Poses are compared over two routes: values reordered
 * here by name against `model_poses`, then `model_poses` against a `BodyPoses` used twice with
 * different values.
 */
#include "zorl_control/body/joints.hpp"

#include <gtest/gtest.h>

#include "testing/allocation_count.hpp"

namespace zorl_control::joints {
namespace {

// A different value for each joint, so that a swapped pair shows: joint 0 gets 0.01, joint 5 gets
// 0.06.
io::Joints numbered() {
  io::Joints v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.01 * static_cast<double>(i + 1);
  return v;
}

TEST(Joints, HeadValuesArePickedByName) {
  const auto head = head_values(numbered());
  // neck_pitch, head_pitch, head_yaw, head_roll are joints 5 to 8.
  EXPECT_EQ(head, (std::array<double, 4>{0.06, 0.07, 0.08, 0.09}));
}

TEST(Joints, EmbeddedPosesFollowTheJointValuesByName) {
  const auto& model = *kinematics::embedded_model();
  auto values = numbered();
  std::vector<double> by_model_order(model.num_joints());
  for (std::size_t i = 0; i < model.num_joints(); ++i) {
    auto it = std::find(io::JOINT_NAMES.begin(), io::JOINT_NAMES.end(), model.joint_names()[i]);
    // Stops before the lookup below: a name that was not found would index one past the end of
    // `values`.
    ASSERT_NE(it, io::JOINT_NAMES.end()) << model.joint_names()[i];
    by_model_order[i] = values[static_cast<std::size_t>(it - io::JOINT_NAMES.begin())];
  }
  const auto expected = model.forward_kinematics(by_model_order);
  const auto poses = model_poses(values);
  ASSERT_EQ(poses.size(), expected.size());
  for (std::size_t i = 0; i < poses.size(); ++i) {
    EXPECT_EQ(poses[i].position.x, expected[i].position.x) << i;
    EXPECT_EQ(poses[i].position.z, expected[i].position.z) << i;
  }
  // The mouth has no model joint: changing it moves nothing.
  values[9] = 1.0;
  EXPECT_EQ(model_poses(values)[poses.size() - 1].position.x, poses.back().position.x);
}

TEST(Joints, BodyPosesOverTheirOwnBuffersAllocateNothing) {
  BodyPoses poses(*kinematics::embedded_model());
  auto values = numbered();
  const auto first = model_poses(values);
  values[2] = -0.4;
  const auto second = model_poses(values);

  // The expected poses are made before the count starts and the results go into plain bools, so
  // only the two computations and comparisons are counted.
  const ::testing::AllocationCount count;
  const bool same_first = std::ranges::equal(poses.compute(numbered()), first);
  const bool same_second = std::ranges::equal(poses.compute(values), second);
  EXPECT_EQ(count.on_this_thread(), 0u);
  EXPECT_TRUE(same_first);
  EXPECT_TRUE(same_second);
}

TEST(Joints, AModelJointWithNoSuchNameTakesZero) {
  auto model = kinematics::Model::from_mjcf(
      R"(<mujoco><worldbody><body name="trunk_base"><body name="a" pos="0 0 0">)"
      R"(<joint name="tail" axis="0 0 1"/><body name="b" pos="1 0 0"/></body></body></worldbody></mujoco>)");
  ASSERT_TRUE(model.has_value());
  io::Joints values{};
  // With 1.0 everywhere, a joint that borrowed another's value would turn the child to about
  // (0.54, 0.84).
  values.fill(1.0);
  const auto poses = model_poses(*model, values);
  // Turned by 0 about z, the child stays on the x axis.
  EXPECT_DOUBLE_EQ(poses.back().position.x, 1.0);
  EXPECT_DOUBLE_EQ(poses.back().position.y, 0.0);
}

}  // namespace
}  // namespace zorl_control::joints
