// The pose view placed by the daemon's per-cycle body poses: the figure the
// poses give is the one the same joint angles give.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "gaitctl/screens/pose_model.hpp"
#include "gaitctl/screens/pose_view.hpp"
#include "kinematics/model.hpp"
#include "zorl/joint_names.hpp"

namespace gaitctl::pose_view {
namespace {

const Clock::time_point kSkeletonStart{std::chrono::hours(1)};

// The figure's symbols and colours, cell by cell, on a blank 48×24 panel.
std::vector<terminal::Cell> drawn_figure(std::span<const double> joints,
                                         std::span<const LinkPose> skeleton) {
  PoseViewState state(kSkeletonStart);
  terminal::Buffer buffer({0, 0, 48, 24});
  draw_pose(state, *body_model_cell(), joints, skeleton, {0, 0, -1}, {}, {0, 0, 48, 24}, buffer,
            kSkeletonStart);
  std::vector<terminal::Cell> cells;
  for (std::uint16_t y = 0; y < 24; ++y) {
    for (std::uint16_t x = 0; x < 48; ++x) cells.push_back(*buffer.cell(x, y));
  }
  return cells;
}

std::size_t cells_differing(const std::vector<terminal::Cell>& a,
                            const std::vector<terminal::Cell>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += !(a[i] == b[i]);
  return n;
}

// The daemon's poses for joint values in its joint order.
std::vector<LinkPose> skeleton_of(const std::vector<double>& joints) {
  const kinematics::Model& model = *kinematics::embedded_model();
  std::vector<double> angles(model.num_joints(), 0.0);
  for (std::size_t i = 0; i < angles.size(); ++i) {
    for (std::size_t j = 0; j < zorl::JOINT_NAMES.size(); ++j) {
      if (zorl::JOINT_NAMES[j] == model.joint_names()[i]) angles[i] = joints[j];
    }
  }
  std::vector<LinkPose> out;
  for (const kinematics::Pose& p : model.forward_kinematics(angles)) {
    out.push_back({{p.position.x, p.position.y, p.position.z},
                   {p.rotation.w, p.rotation.x, p.rotation.y, p.rotation.z}});
  }
  return out;
}

TEST(PoseSkeleton, ThePosesPlaceTheLinksAsTheirJointAnglesWould) {
  ASSERT_TRUE(body_model_cell());
  std::vector<double> bent(15, 0.0);
  bent[2] = 0.6;    // left_hip_pitch
  bent[13] = -1.1;  // right_knee
  bent[7] = 0.5;    // head_yaw
  const std::vector<double> zero(15, 0.0);
  const auto by_angles = drawn_figure(bent, {});
  const auto upright = drawn_figure(zero, {});
  const std::size_t moved = cells_differing(by_angles, upright);
  ASSERT_GT(moved, 20u) << "the bent figure looks different";

  // Joints left at zero: only the poses bend the figure. Single precision
  // on one side may move an edge pixel or two.
  const auto by_poses = drawn_figure(zero, skeleton_of(bent));
  EXPECT_LE(cells_differing(by_poses, by_angles), moved / 10);

  // A list that does not fit the links is not used.
  auto short_list = skeleton_of(bent);
  short_list.pop_back();
  EXPECT_EQ(drawn_figure(bent, short_list), by_angles);
}

}  // namespace
}  // namespace gaitctl::pose_view
