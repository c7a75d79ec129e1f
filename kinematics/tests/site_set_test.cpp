// Several sites posed together give each site's own chain walk.
#include "kinematics/site_set.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry_expect.hpp"
#include "kinematics/head.hpp"

namespace kinematics {
namespace {

// Angles within each joint's range, fixed seed; a NaN set at the end.
std::vector<std::vector<double>> configurations() {
  std::mt19937_64 rng(7);
  std::vector<std::vector<double>> all(20);
  for (auto& angles : all) {
    for (const auto& range : alpha().joint_ranges()) {
      angles.push_back(std::uniform_real_distribution<double>(range->lower, range->upper)(rng));
    }
  }
  all.emplace_back(alpha().num_joints(), 0.0);
  return all;
}

std::vector<std::size_t> named(std::initializer_list<std::string_view> names) {
  std::vector<std::size_t> sites;
  for (std::string_view name : names) sites.push_back(*alpha().site_index(name));
  return sites;
}

// Within rounding: the same products in the same order, though a compiler
// may fuse some of them differently in the two walks.
void expect_same_pose(const Pose& got, const Pose& want) {
  expect_near(got.position, want.position, 1e-15);
  expect_near(got.rotation, want.rotation, 1e-15);
}

TEST(SiteSet, EachPoseIsItsSitesOwnChainWalk) {
  const std::vector<std::size_t> every = [] {
    std::vector<std::size_t> all(alpha().site_names().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
  }();
  const std::vector<std::vector<std::size_t>> sets = {
      // What the daemon poses every tick: chains sharing the head, two legs.
      named({"head_camera", "tof", "head_imu", "left_foot", "right_foot"}),
      every,
      // A site on the root, a site twice, a reversed order.
      named({"imu", "left_foot", "imu"}),
      named({"right_foot", "mouth_tip", "head_camera"}),
      {},
  };
  for (const auto& sites : sets) {
    const SiteSet set(embedded_model(), sites);
    std::vector<Pose> out(sites.size());
    for (const auto& angles : configurations()) {
      set.poses(angles, out);
      for (std::size_t i = 0; i < sites.size(); ++i) {
        SCOPED_TRACE(alpha().site_names()[sites[i]]);
        expect_same_pose(out[i], alpha().site_pose(sites[i], angles));
      }
    }
  }
}

TEST(SiteSet, NanAnglesGiveNanPosesBelowTheirJointsOnly) {
  const auto sites = named({"imu", "left_foot", "head_camera"});
  const SiteSet set(embedded_model(), sites);
  std::vector<double> angles(alpha().num_joints(), 0.0);
  angles[*alpha().joint_index("left_knee")] = std::nan("");
  std::vector<Pose> out(sites.size());
  set.poses(angles, out);
  EXPECT_EQ(out[0], alpha().site_pose(sites[0], angles));
  EXPECT_TRUE(std::isnan(out[1].position.x));
  EXPECT_FALSE(std::isnan(out[2].position.x));
}

TEST(SiteSet, HeadPosesAtOnceAreTheHeadsPosesOneByOne) {
  const Head& head = HeadGeometry::for_embedded_model().head;
  for (const HeadAngles& a :
       {HeadAngles{}, HeadAngles{0.3, -0.2, 1.1, 0.25}, HeadAngles{-1.2, 0.9, -2.5, -0.4}}) {
    const HeadPoses poses = head.poses(a);
    expect_same_pose(poses.camera, head.camera_pose(a));
    expect_same_pose(poses.tof, head.tof_pose(a));
    ASSERT_TRUE(poses.head_imu);
    expect_same_pose(*poses.head_imu, *head.head_imu_pose(a));
  }
}

using SiteSetDeathTest = testing::Test;

TEST_F(SiteSetDeathTest, WrongCallsStopTheProgram) {
  const auto sites = named({"tof", "left_foot"});
  const SiteSet set(embedded_model(), sites);
  std::vector<Pose> two(2);
  std::vector<Pose> one(1);
  EXPECT_DEATH(set.poses(std::vector<double>(13, 0.0), two), "angle slice must cover every joint");
  EXPECT_DEATH(set.poses(std::vector<double>(14, 0.0), one), "one pose per site of the set");
  const std::vector<std::size_t> past_the_end = {alpha().site_names().size()};
  EXPECT_DEATH(SiteSet(embedded_model(), past_the_end), "site index out of bounds");
}

}  // namespace
}  // namespace kinematics
