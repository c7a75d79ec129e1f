// Poses of bodies and sites on the embedded model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "geometry_expect.hpp"
#include "kinematics/model.hpp"

namespace kinematics {
namespace {

// One angle per joint, the length that the pose functions insist on.
std::vector<double> zeros() {
  return std::vector<double>(alpha().num_joints(), 0.0);
}

// q and -q are the same rotation.
void expect_same_rotation(Quat got, Quat want, double tolerance) {
  // For unit quaternions the dot product is the cosine of half the angle between the two
  // rotations, so a size of 1 means they are equal and the sign is dropped.
  const double dot = got.w * want.w + got.x * want.x + got.y * want.y + got.z * want.z;
  EXPECT_NEAR(std::abs(dot), 1.0, tolerance)
      << got.w << " " << got.x << " " << got.y << " " << got.z;
}

// With no joint turned, only the fixed transforms are tested. For hip_l, the parent's half turn
// maps (x, y, z) to (y, x, -z), so its offset (0, 0.0165, 0.0125) becomes (0.0165, 0, -0.0125).
// Adding the parent's origin (0.006, 0.0175, -0.005) gives (0.0225, 0.0175, -0.0175).
TEST(ForwardKinematics, BodyOriginsAtZeroAngles) {
  const std::vector<Pose> poses = alpha().forward_kinematics(zeros());
  ASSERT_EQ(poses.size(), 15u);
  EXPECT_EQ(poses[0], Pose::identity());
  struct Case {
    std::string_view body;
    Vec3 origin;
  };
  const Case cases[] = {
      {"yaw2roll", {0.006, 0.0175, -0.005}},
      {"hip_l", {0.0225, 0.0175, -0.0175}},
      {"left_upper_leg", {0.004, 0.0425, -0.0175}},
      {"leg", {-0.031777, 0.0385, -0.0395}},
      {"ankle_left", {-0.031777, 0.0645, -0.0815}},
      {"neck", {0.026, 0.014501, 0.032442}},
      {"neck_pitch", {0.026, 0.014501, 0.082442}},
      {"yaw_roll_motion", {0.026, 0.000001, 0.101135}},
      {"bottom_head_shell", {0.0081, 0.000001, 0.115635}},
      // The right leg mirrors the left in y.
      {"bearing_roll", {0.006, -0.0175, -0.005}},
      {"hip_l_2", {0.0225, -0.0175, -0.0175}},
      {"right_upper_leg", {0.004, -0.0425, -0.0175}},
      {"leg_2", {-0.031777, -0.0385, -0.0395}},
      {"ankle_right", {-0.031777, -0.0645, -0.0815}},
  };
  const auto& names = alpha().body_names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto it = std::ranges::find(names, c.body);
    ASSERT_NE(it, names.end());
    // The expected origins are rounded to six decimals, and so are the quaternions in the model
    // text, hence the tolerance.
    expect_near(poses[it - names.begin()].position, c.origin, 2e-6);
  }
}

TEST(ForwardKinematics, SitePosesAtZeroAngles) {
  struct Case {
    std::string_view site;
    std::string_view body;
    Vec3 position;
    Quat rotation;
  };
  // The cosine and sine of 45 degrees. The head_imu entry is therefore a quarter turn about the
  // negative y axis, while the entries with an empty quaternion expect no rotation.
  const double h = std::sqrt(0.5);
  const Case cases[] = {
      {"left_foot", "ankle_left", {-0.03178, 0.05041, -0.10529}, {}},
      {"right_foot", "ankle_right", {-0.03178, -0.05041, -0.10529}, {}},
      {"head_camera", "bottom_head_shell", {0.0816, 0, 0.12739}, {}},
      {"tof", "bottom_head_shell", {0.0816, 0.0225, 0.12994}, {}},
      {"head_imu", "bottom_head_shell", {0.05936, 0.0002, 0.12712}, {h, 0, -h, 0}},
      {"imu", "trunk_base", {-0.021, 6.53121e-05, -0.0148911}, {}},
  };
  const auto& names = alpha().body_names();
  const std::vector<Pose> bodies = alpha().forward_kinematics(zeros());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    const std::size_t site = *alpha().site_index(c.site);
    const Pose pose = alpha().site_pose(site, zeros());
    expect_near(pose.position, c.position, 1e-5);
    expect_same_rotation(pose.rotation, c.rotation, 1e-6);

    // The chain walk agrees with the all-bodies form composed with the site.
    const std::size_t body = std::ranges::find(names, c.body) - names.begin();
    ASSERT_LT(body, names.size());
    // The last link of a chain is the site's offset in its own body, so this rebuilds the site's
    // pose from the other function's result. The two take the same steps, which is why the
    // tolerance drops to 1e-15.
    const Pose composed = bodies[body].then(alpha().site_chains()[site].back().local);
    expect_near(composed.position, pose.position, 1e-15);
    expect_same_rotation(composed.rotation, pose.rotation, 1e-15);
  }
}

// The x axis of the camera site, the line of sight, in the trunk frame.
Vec3 camera_sight(std::string_view joint, double angle) {
  std::vector<double> angles = zeros();
  // One joint is moved and the rest stay at zero, so a change in the sight line comes from that
  // joint alone.
  angles[*alpha().joint_index(joint)] = angle;
  const Pose pose = alpha().site_pose(*alpha().site_index("head_camera"), angles);
  return rotate(pose.rotation, {1, 0, 0});
}

TEST(ForwardKinematics, HeadJointsTurnTheLineOfSight) {
  struct Case {
    std::string_view joint;
    double angle;
    Vec3 sight;
  };
  // The cosine of 0.3 is about 0.955 and its sine about 0.296. The two pitch joints turn the view
  // in opposite directions for the same positive angle. The leg cases check that joints outside
  // the head's chain have no effect.
  const Case cases[] = {
      {"head_pitch", 0.3, {0.955, 0, -0.296}},  // down
      {"neck_pitch", 0.3, {0.955, 0, 0.296}},   // up
      {"head_yaw", std::numbers::pi / 2, {0, 1, 0}},
      {"head_yaw", -std::numbers::pi / 2, {0, -1, 0}},
      {"left_knee", 1.0, {1, 0, 0}},  // legs never move the head
      {"right_hip_yaw", -0.4, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.joint << " " << c.angle);
    expect_near(camera_sight(c.joint, c.angle), c.sight, 1e-3);
  }
}

TEST(ForwardKinematics, RootSitesIgnoreEveryAngle) {
  std::vector<double> angles(alpha().num_joints());
  // Angles run from 0.1 to 1.4 with no zero among them, so a joint that wrongly reached the root
  // would show.
  for (std::size_t i = 0; i < angles.size(); ++i) angles[i] = 0.1 * static_cast<double>(i + 1);
  const std::size_t imu = *alpha().site_index("imu");
  // A site on the trunk has a single link, its own offset, so the comparison can be exact.
  EXPECT_EQ(alpha().site_pose(imu, angles), alpha().site_chains()[imu][0].local);
  EXPECT_EQ(alpha().forward_kinematics(angles)[0], Pose::identity());
}

// The knee lies on the left foot's chain, so its NaN rotation spoils the ankle's offset and all
// that follows. The tof site hangs from the head, whose chain never reads that angle.
TEST(ForwardKinematics, NanAnglesGiveNanPoses) {
  std::vector<double> angles = zeros();
  angles[*alpha().joint_index("left_knee")] = std::nan("");
  const Pose foot = alpha().site_pose(*alpha().site_index("left_foot"), angles);
  EXPECT_TRUE(std::isnan(foot.position.x));
  EXPECT_FALSE(std::isnan(alpha().site_pose(*alpha().site_index("tof"), angles).position.x));
}

TEST(ForwardKinematics, YawOfAQuaternion) {
  // A turn by t about z is the quaternion (cos(t/2), 0, 0, sin(t/2)), so these are half angles: q4
  // makes a quarter turn, and q8 a turn of pi/4, which is again the value of q4.
  const double q8 = std::numbers::pi / 8, q4 = std::numbers::pi / 4;
  EXPECT_EQ(yaw_of(Quat{}), 0.0);
  EXPECT_NEAR(yaw_of({std::cos(q4), 0, 0, std::sin(q4)}), std::numbers::pi / 2, 1e-15);
  EXPECT_NEAR(yaw_of({std::cos(q8), 0, 0, std::sin(q8)}), q4, 1e-15);
  EXPECT_NEAR(yaw_of({0, 0, 0, 1}), std::numbers::pi, 1e-15);  // the end that (-pi, pi] keeps
}

using ForwardKinematicsDeathTest = testing::Test;

// The model has 14 joints, so 13 and 15 are the nearest wrong counts, and 0 covers an empty list.
// Each EXPECT_DEATH runs its statement in a child process, so the test itself carries on after the
// abort.
TEST_F(ForwardKinematicsDeathTest, WrongAngleCountsStopTheProgram) {
  for (const std::size_t n : {13u, 15u, 0u}) {
    SCOPED_TRACE(n);
    const std::vector<double> angles(n, 0.0);
    EXPECT_DEATH(alpha().forward_kinematics(angles), "angle slice must cover every joint");
    EXPECT_DEATH(alpha().site_pose(0, angles), "angle slice must cover every joint");
  }
  // The eight sites are numbered 0 to 7, so 8 is the first index out of range. The angles are
  // valid here because their count is checked first.
  EXPECT_DEATH(alpha().site_pose(8, zeros()), "site index out of bounds");
  EXPECT_EQ(alpha().forward_kinematics(zeros()).size(), 15u);
  // One less and one more than the 15 bodies.
  for (const std::size_t n : {14u, 16u}) {
    std::vector<Pose> poses(n);
    EXPECT_DEATH(alpha().forward_kinematics(zeros(), poses), "pose slice must cover every body");
  }
}

TEST(ForwardKinematics, BothFormsGiveTheSamePoses) {
  std::vector<double> angles = zeros();
  // Angles from -0.5 to 0.8 cover both directions of turning.
  for (std::size_t i = 0; i < angles.size(); ++i) angles[i] = 0.1 * static_cast<double>(i) - 0.5;
  std::vector<Pose> into(alpha().body_names().size());
  alpha().forward_kinematics(angles, into);
  // Exact equality is right here, because the form that returns a list calls the one that fills a
  // buffer.
  EXPECT_EQ(into, alpha().forward_kinematics(angles));
}

}  // namespace
}  // namespace kinematics
