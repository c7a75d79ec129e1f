// Head poses, the look-at solver and the depth sensor's zone directions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kinematics/head.hpp"
#include "geometry_expect.hpp"

namespace kinematics {
namespace {

// A head chain of four hinges (pitch, pitch, yaw, roll) with the given sites on
// its last body.
std::shared_ptr<const Model> small_head(std::string_view sites,
                                        std::string_view neck_range = R"(range="-1 1")") {
  // The joints are met in the order neck_pitch, head_pitch, head_yaw, head_roll and so get the
  // indices 0 to 3, the order in which the tests list angles. `neck_range` is pasted in as a whole
  // attribute, so an empty string yields a joint without a range. The sites go on the innermost
  // body and therefore move with all four joints.
  const std::string text =
      std::string(R"(<mujoco><worldbody><body name="trunk_base" pos="0 0 0.1">)") +
      R"(<body name="n"><joint name="neck_pitch" axis="0 1 0" )" + std::string(neck_range) + "/>" +
      R"(<body name="p" pos="0 0 0.05"><joint name="head_pitch" axis="0 1 0"/>)" +
      R"(<body name="y"><joint name="head_yaw" axis="0 0 1"/>)" +
      R"(<body name="r"><joint name="head_roll" axis="1 0 0"/>)" + std::string(sites) +
      "</body></body></body></body></body></worldbody></mujoco>";
  auto model = Model::from_mjcf(text);
  EXPECT_TRUE(model.has_value()) << model.error();
  return std::make_shared<const Model>(std::move(*model));
}

TEST(Head, FramesOfTheEmbeddedModelAtZeroAngles) {
  // The site and joint numbers below are positions in the embedded model's own lists, which
  // model_test.cpp pins as well.
  const Head head = Head::for_embedded_model();
  EXPECT_EQ(head.tof_site(), 5u);
  EXPECT_EQ(head.head_imu_site(), 6u);
  EXPECT_EQ(head.camera_site(), 3u);
  EXPECT_EQ(head.head_joints(), (std::array<std::size_t, 4>{5, 6, 7, 8}));

  const Pose camera = head.camera_pose({});
  expect_near(camera.position, {0.0816, 0, 0.12739}, 1e-5);
  // Quaternions are compared member by member, so the sign matters here: the negated quaternion is
  // the same rotation but would fail.
  expect_near(camera.rotation, {0.5, -0.5, 0.5, -0.5}, 1e-6);
  // Optical z along the trunk's +x, optical x to the robot's right, y down.
  expect_near(rotate(camera.rotation, {0, 0, 1}), {1, 0, 0}, 1e-6);
  expect_near(rotate(camera.rotation, {1, 0, 0}), {0, -1, 0}, 1e-6);
  expect_near(rotate(camera.rotation, {0, 1, 0}), {0, 0, -1}, 1e-6);

  const Pose tof = head.tof_pose({});
  expect_near(tof.position, {0.0816, 0.0225, 0.12994}, 1e-5);
  expect_near(tof.rotation, {1, 0, 0, 0}, 1e-6);

  const auto imu = head.head_imu_pose({});
  ASSERT_TRUE(imu.has_value());
  expect_near(imu->position, {0.05936, 0.0002, 0.12712}, 1e-5);
  const double h = std::sqrt(0.5);
  // A quarter turn about y in the negative sense: w = cos(-45°) and y = sin(-45°).
  expect_near(imu->rotation, {h, 0, -h, 0}, 1e-6);
}

TEST(Head, PosesFollowTheHeadAnglesOnly) {
  const Head head = Head::for_embedded_model();
  const HeadAngles angles{0.2, -0.3, 0.5, 0.1};
  std::vector<double> full(head.model().num_joints(), 0.0);
  // Joints 5 to 8 are neck pitch, head pitch, head yaw and head roll. The other joints stay at
  // zero, as the head poses take no leg angles.
  full[5] = 0.2, full[6] = -0.3, full[7] = 0.5, full[8] = 0.1;
  EXPECT_EQ(head.tof_pose(angles), head.model().site_pose(5, full));
  const Pose camera_site = head.model().site_pose(3, full);
  // Just the position is compared, since camera_pose turns the site's frame into the optical one.
  EXPECT_EQ(head.camera_pose(angles).position, camera_site.position);
}

TEST(Head, OptionalSitesOfOtherModels) {
  const Head without = Head(small_head(R"(<site name="head_camera" pos="0.02 0 0"/>)"));
  EXPECT_FALSE(without.tof_site().has_value());
  EXPECT_FALSE(without.head_imu_pose({}).has_value());
  const HeadAngles angles{0.1, 0.2, 0.3, 0.4};
  // Without a tof site the camera site's own frame stands in, not the optical one.
  const Pose site =
      without.model().site_pose(without.camera_site(), std::vector{0.1, 0.2, 0.3, 0.4});
  EXPECT_EQ(without.tof_pose(angles), site);
  EXPECT_NE(without.tof_pose(angles).rotation, without.camera_pose(angles).rotation);

  // The order of the sites differs from the embedded model's, which shows that they are found by
  // name and not by a fixed index.
  const Head with = Head(small_head(
      R"(<site name="head_imu" pos="0 0 0.01"/><site name="head_camera"/><site name="tof" pos="0 1 0"/>)"));
  EXPECT_EQ(with.tof_site(), 2u);
  EXPECT_EQ(with.head_imu_site(), 0u);
  ASSERT_TRUE(with.head_imu_pose({}).has_value());
}

TEST(HeadLookAt, CentresReachableTargets) {
  const Head head = Head::for_embedded_model();
  // The target lies straight ahead at the camera's own height, to within 1e-5 m, and the solver
  // must answer with exact zeros, not with a tiny correction.
  const LookAt ahead = head.look_at({1, 0, 0.12739}, 0.0);
  EXPECT_EQ(ahead.angles, HeadAngles{});
  EXPECT_FALSE(ahead.clamped);

  struct Case {
    std::string name;
    Vec3 target;
    double neck_pitch;
    int yaw_sign, pitch_sign;
  };
  // Positive yaw turns to the left and positive head pitch looks down. A sign of 0 means that the
  // angle's direction is not checked for that case.
  const Case cases[] = {
      {"left at camera height", {0.5, 0.4, 0.127}, 0.0, +1, 0},
      {"right at camera height", {0.5, -0.4, 0.127}, 0.0, -1, 0},
      {"below the line of sight", {0.5, 0, -0.1}, 0.0, 0, +1},
      {"above, neck raised", {0.4, 0.1, 0.5}, 0.3, +1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LookAt r = head.look_at(c.target, c.neck_pitch);
    EXPECT_FALSE(r.clamped);
    EXPECT_EQ(r.angles.neck_pitch, c.neck_pitch);
    EXPECT_EQ(r.angles.head_roll, 0.0);
    if (c.yaw_sign != 0) {
      // Multiplying by the sign lets one comparison serve both directions. The margin of 0.05 rad
      // keeps an angle that is merely noise around zero from passing.
      EXPECT_GT(c.yaw_sign * r.angles.head_yaw, 0.05);
    }
    if (c.pitch_sign != 0) {
      EXPECT_GT(c.pitch_sign * r.angles.head_pitch, 0.05);
    }
    // The target now lies on the optical axis (+z of the optical frame).
    const Pose camera = head.camera_pose(r.angles);
    // The conjugate of a unit quaternion is its inverse, so this takes the offset from camera to
    // target into the optical frame. There x / z gives the sideways error and y the vertical one.
    // Because atan2 sees the sign of z, a target behind the camera gives an angle near pi and
    // fails. The bound of 1e-4 rad is about 0.1 mm at 1 m.
    const Vec3 d = rotate(conjugate(camera.rotation), c.target - camera.position);
    EXPECT_LT(std::abs(std::atan2(d.x, d.z)), 1e-4);
    EXPECT_LT(std::abs(std::atan2(d.y, std::hypot(d.x, d.z))), 1e-4);
  }
}

TEST(HeadLookAt, ClampsToTheJointRanges) {
  const Head head = Head::for_embedded_model();
  // The requested neck pitch is limited to the joint's range, about -1.571 to 1.047 rad. The
  // comparison is exact because the limit itself is returned.
  EXPECT_EQ(head.look_at({1, 0, 0.2}, 2.0).angles.neck_pitch, 1.0471975511965976);
  EXPECT_EQ(head.look_at({1, 0, 0.2}, -2.0).angles.neck_pitch, -1.5707963267948966);

  // Straight behind the head and a little to the left: yaw runs into its limit.
  const LookAt behind = head.look_at({-1.0, 0.05, 0.12739}, 0.0);
  EXPECT_TRUE(behind.clamped);
  EXPECT_EQ(behind.angles.head_yaw, 2.967059728390357);
}

TEST(HeadLookAt, MissingRangesMeanAFullTurn) {
  // The empty string leaves neck_pitch without a range attribute, and the limits become -pi and
  // pi; 4.0 exceeds both in size.
  const Head head(small_head(R"(<site name="head_camera"/>)", ""));
  EXPECT_EQ(head.look_at({1, 0, 0}, 4.0).angles.neck_pitch, std::numbers::pi);
  EXPECT_EQ(head.look_at({1, 0, 0}, -4.0).angles.neck_pitch, -std::numbers::pi);
}

TEST(HeadGeometry, ZoneDirections) {
  const HeadGeometry& g = HeadGeometry::for_embedded_model();
  // Equal addresses: repeated calls return one shared object.
  EXPECT_EQ(&g, &HeadGeometry::for_embedded_model());
  EXPECT_DOUBLE_EQ(g.trunk_height_m, 0.12);
  EXPECT_EQ(g.head.camera_site(), 3u);
  // The zones form an 8 by 8 grid spaced pi/32 apart, so the centre of an outermost zone is 3.5
  // spacings off the axis: 3.5 * pi/32 = 7 pi/64, about 19.7 degrees.
  const double a = 7 * std::numbers::pi / 64;
  expect_near(g.tof_beams[0], {std::cos(a) * std::cos(a), std::cos(a) * std::sin(a), std::sin(a)},
              1e-15);
  // Zones run row by row from the upper left: 0 and 7 end the top row, 56 and 63 the bottom one.
  // Positive y is left and positive z is up.
  expect_near(g.tof_beams[0], {0.88651, 0.31720, 0.33689}, 5e-6);
  expect_near(g.tof_beams[63], {0.88651, -0.31720, -0.33689}, 5e-6);
  expect_near(g.tof_beams[7], {0.88651, -0.31720, 0.33689}, 5e-6);  // up and to the right
  expect_near(g.tof_beams[56], {0.88651, 0.31720, -0.33689}, 5e-6);
  for (const Vec3& b : g.tof_beams) {
    EXPECT_NEAR(b.x * b.x + b.y * b.y + b.z * b.z, 1.0, 1e-15);
  }
  // The four zones nearest the line of sight, each pi/64 off in both angles.
  const double off = std::cos(std::numbers::pi / 64) * std::cos(std::numbers::pi / 64);
  for (const std::size_t n : {27u, 28u, 35u, 36u}) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(g.tof_beams[n].x, off, 1e-15);
    // x is the product of both cosines, so it is largest where both angles are smallest. The slack
    // absorbs rounding among the four equal zones.
    for (std::size_t other = 0; other < 64; ++other) EXPECT_LE(g.tof_beams[other].x, off + 1e-15);
  }
}

using HeadDeathTest = testing::Test;

TEST_F(HeadDeathTest, StopsOnModelsWithoutTheHead) {
  // EXPECT_DEATH runs the statement in a child process and matches the text against what that
  // process wrote to stderr.
  EXPECT_DEATH(Head(small_head(R"(<site name="tof"/>)")), "model has a head_camera site");
  // This model has the camera site, so the check that stops it can only be the one for the joints.
  auto no_roll = Model::from_mjcf(
      R"(<mujoco><worldbody><body name="trunk_base"><body name="a"><joint name="neck_pitch"/>)"
      R"(<joint name="x"/><site name="head_camera"/></body></body></worldbody></mujoco>)");
  ASSERT_TRUE(no_roll.has_value());
  const auto shared = std::make_shared<const Model>(std::move(*no_roll));
  EXPECT_DEATH(Head{shared}, "model has the head joints");
  // Parsing and construction both accept the reversed range; it is look_at that stops, when it
  // needs the limits.
  const Head inverted(small_head(R"(<site name="head_camera"/>)", R"(range="1 -1")"));
  EXPECT_DEATH(inverted.look_at({1, 0, 0}, 0.0), "min > max");
}

}  // namespace
}  // namespace kinematics
