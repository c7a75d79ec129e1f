// The operations that run inside the control tick allocate nothing.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kinematics/hand.hpp"
#include "kinematics/head.hpp"
#include "kinematics/site_set.hpp"
#include "testing/allocation_count.hpp"

namespace kinematics {
namespace {

// Everything that may allocate is built before the counter starts, including the body buffer and
// the embedded model, which is parsed on its first use.
TEST(NoAllocation, BodyAndSitePosesHeadPosesAndHandTracking) {
  const Model& model = *embedded_model();
  const Head head = Head::for_embedded_model();
  const std::array<std::size_t, 2> feet = {*model.site_index("left_foot"),
                                           *model.site_index("right_foot")};
  const SiteSet set(embedded_model(), feet);
  std::array<Pose, 2> feet_poses;
  HandTracker tracker;
  std::array<double, 14> angles{};
  std::array<std::int16_t, 64> mm{};
  mm.fill(300);
  std::array<std::uint8_t, 64> status{};
  status.fill(5);
  const zorl::ManualClock clock;

  std::vector<Pose> bodies(model.body_names().size());

  const testing::AllocationCount count;
  // Adding up a value from the results keeps the calls from being dropped as unused, and the final
  // check shows that the results were finite.
  double sink = 0.0;
  model.forward_kinematics(angles, bodies);
  sink += bodies.back().position.z;
  for (std::size_t site = 0; site < model.site_names().size(); ++site) {
    // The site number doubles as an angle index, which fits because there are 8 sites and 14
    // angles. Each round turns one more joint, so the poses are not all taken at zero.
    angles[site] = 0.1;
    sink += model.site_pose(site, angles).position.z;
  }
  const HeadAngles h{0.1, 0.2, 0.3, 0.0};
  sink += head.camera_pose(h).position.x + head.tof_pose(h).position.x;
  sink += head.head_imu_pose(h)->position.x + head.poses(h).tof.position.y;
  set.poses(angles, feet_poses);
  sink += feet_poses[1].position.z;
  sink += head.look_at({0.5, 0.2, 0.1}, 0.0).angles.head_yaw;
  sink += hand::track(tracker, mm, status, clock.now())->distance_m;
  EXPECT_EQ(count.since(), 0u);
  EXPECT_TRUE(std::isfinite(sink));

  // The counter does see allocations: the all-bodies form returns a list.
  const testing::AllocationCount control;
  // Fifteen is the trunk, five bodies in each leg and four in the neck and head.
  EXPECT_EQ(model.forward_kinematics(angles).size(), 15u);
  EXPECT_GT(control.since(), 0u);
}

}  // namespace
}  // namespace kinematics
