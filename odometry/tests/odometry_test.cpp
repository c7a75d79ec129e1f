// Leg odometry on the embedded model and on a small two-legged model whose
// feet can be raised one at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "testing/allocation_count.hpp"
#include "odometry/odometry.hpp"

namespace odometry {
namespace {

constexpr std::size_t kMouth = 9;
constexpr std::size_t kLeftHipYaw = 0;

void expect_near(Vec3 got, Vec3 want, double tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(Alpha16, HasSixteenPointsPerSole) {
  const SoleProfile& p = *alpha16();
  EXPECT_EQ(p.name, "alpha16");
  ASSERT_EQ(p.left.size(), 16u);
  ASSERT_EQ(p.right.size(), 16u);
  EXPECT_EQ(p.left[5], (Vec3{-0.0015, -0.00696, -0.000607}));
  EXPECT_EQ(p.right[9], (Vec3{-0.0015, 0.00696, -0.000607}));
  EXPECT_EQ(p.right[15], (Vec3{0.031699, 0.019061, 0.005531}));
}

TEST(Odometry, StandingStillAtZeroAngles) {
  Odometry odo = Odometry::for_embedded_model();
  const JointPositions zero{};
  const Quat level{};

  odo.update(zero, level);
  expect_near(odo.base_position(), {0, 0, 0.1052879}, 1e-7);
  EXPECT_EQ(odo.stance_foot(), Foot::Left);
  ASSERT_TRUE(odo.candidate().has_value());
  // Left point 5 and right point 9 stand equally low; the left one wins.
  EXPECT_EQ(odo.candidate()->foot, Foot::Left);
  EXPECT_EQ(odo.candidate()->point, alpha16()->left[5]);
  EXPECT_EQ(odo.confirmations(), 1u);

  odo.update(zero, level);
  EXPECT_FALSE(odo.candidate().has_value());
  EXPECT_EQ(odo.confirmations(), 0u);
  EXPECT_EQ(odo.stance_foot(), Foot::Left);
  EXPECT_EQ(odo.anchor_point(), (Vec3{-0.0015, -0.00696, -0.000607}));
  expect_near(odo.base_position(), {0, 0, 0.1058949}, 1e-7);

  // The adopted point now stands on the ground and is found again.
  odo.update(zero, level);
  ASSERT_TRUE(odo.candidate().has_value());
  EXPECT_EQ(odo.candidate()->point, alpha16()->left[5]);
  EXPECT_EQ(odo.confirmations(), 1u);
  expect_near(odo.base_position(), {0, 0, 0.1058949}, 1e-7);
  EXPECT_EQ(odo.yaw(), 0.0);
}

TEST(Odometry, OrientationIsNormalisedAndGivesTheYaw) {
  struct Case {
    Quat given;
    double yaw;
    double base_z;
  };
  const double c = std::cos(std::numbers::pi / 8), s = std::sin(std::numbers::pi / 8);
  const Case cases[] = {
      {{0, 0, 0, 0}, 0.0, 0.1052879},  // degenerate: the identity
      {{2, 0, 0, 0}, 0.0, 0.1052879},
      {{c, 0, 0, s}, std::numbers::pi / 4, 0.1052879},  // a turn about z keeps the height
      {{3 * c, 0, 0, 3 * s}, std::numbers::pi / 4, 0.1052879},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.given.w << " " << k.given.z);
    Odometry odo = Odometry::for_embedded_model();
    odo.update({}, k.given);
    EXPECT_NEAR(odo.yaw(), k.yaw, 1e-15);
    EXPECT_NEAR(odo.base_position().z, k.base_z, 1e-7);
    // The trunk starts above the world origin whatever its heading.
    EXPECT_NEAR(odo.base_position().x, 0.0, 1e-15);
    EXPECT_NEAR(odo.base_position().y, 0.0, 1e-15);
  }
}

TEST(Odometry, IgnoresTheMouth) {
  Odometry quiet = Odometry::for_embedded_model();
  Odometry talking = Odometry::for_embedded_model();
  JointPositions mouth_open{};
  mouth_open[kMouth] = 1.3;
  for (int i = 0; i < 3; ++i) {
    quiet.update({}, {});
    talking.update(mouth_open, {});
    EXPECT_EQ(quiet.base_position(), talking.base_position());
    EXPECT_EQ(quiet.candidate(), talking.candidate());
  }
}

TEST(Odometry, NonFiniteInputsGiveNonFiniteOutputs) {
  Odometry odo = Odometry::for_embedded_model();
  JointPositions bad{};
  bad[kLeftHipYaw] = std::nan("");
  odo.update(bad, {});
  EXPECT_TRUE(std::isnan(odo.base_position().z));
}

// Two legs, each one hip hinge about y with the foot 0.1 m below it: a positive
// angle swings that foot back and up. Each sole is one point at the site origin.
std::shared_ptr<const kinematics::Model> two_legs() {
  auto model = kinematics::Model::from_mjcf(R"(
    <mujoco><worldbody><body name="trunk_base" pos="0 0 0.1">
      <body name="l" pos="0 0.05 0"><joint name="left_hip_pitch" axis="0 1 0"/>
        <site name="left_foot" pos="0 0 -0.1"/></body>
      <body name="r" pos="0 -0.05 0"><joint name="right_hip_pitch" axis="0 1 0"/>
        <site name="right_foot" pos="0 0 -0.1"/></body>
    </body></worldbody></mujoco>)");
  EXPECT_TRUE(model.has_value()) << model.error();
  return std::make_shared<const kinematics::Model>(std::move(*model));
}

std::shared_ptr<const SoleProfile> point_soles() {
  return std::make_shared<const SoleProfile>(SoleProfile{"points", {{0, 0, 0}}, {{0, 0, 0}}});
}

// Positions in the robot's order with the two hip pitches set.
JointPositions hips(double left, double right) {
  JointPositions p{};
  p[2] = left;
  p[12] = right;
  return p;
}

TEST(Odometry, StanceMovesToTheOtherFootAfterTwoLowestUpdates) {
  Odometry odo(two_legs(), point_soles());
  // Both feet down: the left one is adopted.
  odo.update(hips(0, 0), {});
  odo.update(hips(0, 0), {});
  ASSERT_EQ(odo.stance_foot(), Foot::Left);
  expect_near(odo.base_position(), {0, 0, 0.1}, 1e-12);

  // The planted left foot swings back under the trunk: the trunk moves forward
  // and down over it, until the right foot has been the lowest twice.
  const double a = 0.3;
  odo.update(hips(a, 0), {});
  expect_near(odo.base_position(), {0.1 * std::sin(a), 0, 0.1 * std::cos(a)}, 1e-12);
  ASSERT_TRUE(odo.candidate().has_value());
  EXPECT_EQ(odo.candidate()->foot, Foot::Right);
  EXPECT_EQ(odo.confirmations(), 1u);
  const double right_seen_x = odo.candidate()->world_x;
  EXPECT_NEAR(right_seen_x, 0.1 * std::sin(a), 1e-12);

  // Second lowest update of the right foot: it becomes the stance, and its
  // anchor keeps the world place where it was first seen.
  odo.update(hips(a, 0), {});
  EXPECT_EQ(odo.stance_foot(), Foot::Right);
  EXPECT_FALSE(odo.candidate().has_value());
  expect_near(odo.base_position(), {right_seen_x, 0, 0.1}, 1e-12);

  // Now the right foot is planted: swinging the left one no longer moves the trunk.
  odo.update(hips(-0.2, 0), {});
  expect_near(odo.base_position(), {right_seen_x, 0, 0.1}, 1e-12);
}

TEST(Odometry, AlternatingLowestFeetNeverChangeTheStance) {
  Odometry odo(two_legs(), point_soles());
  odo.update(hips(0, 0), {});
  odo.update(hips(0, 0), {});  // left adopted
  for (int i = 0; i < 6; ++i) {
    // Right lower, then left lower: each resets the other's count.
    odo.update(hips(0.2, 0), {});
    EXPECT_EQ(odo.candidate()->foot, Foot::Right);
    EXPECT_EQ(odo.confirmations(), 1u);
    odo.update(hips(0, 0.2), {});
    EXPECT_EQ(odo.stance_foot(), Foot::Left);
  }
}

TEST(Odometry, NoPointBelowOneCentimetreClearsTheCandidate) {
  // Soles whose only point sits 2 cm above the site: before any adoption the
  // anchor is the site origin, so every sole point is 2 cm up.
  auto high =
      std::make_shared<const SoleProfile>(SoleProfile{"high", {{0, 0, 0.02}}, {{0, 0, 0.02}}});
  Odometry odo(two_legs(), high);
  for (int i = 0; i < 3; ++i) {
    odo.update(hips(0, 0), {});
    EXPECT_FALSE(odo.candidate().has_value());
    EXPECT_EQ(odo.confirmations(), 0u);
    EXPECT_EQ(odo.anchor_point(), (Vec3{0, 0, 0}));
  }
  // 9.9 mm is low enough.
  auto low =
      std::make_shared<const SoleProfile>(SoleProfile{"low", {{0, 0, 0.0099}}, {{0, 0, 0.0099}}});
  Odometry found(two_legs(), low);
  found.update(hips(0, 0), {});
  EXPECT_TRUE(found.candidate().has_value());
}

TEST(Odometry, UpdatesWithoutAllocating) {
  Odometry odo = Odometry::for_embedded_model();
  JointPositions walking{};
  walking[2] = 0.3, walking[3] = -0.5, walking[12] = -0.2;
  odo.update(walking, {});
  const testing::AllocationCount count;
  for (int i = 0; i < 10; ++i) {
    walking[3] += 0.01;
    odo.update(walking, {0.99, 0.01, 0.02, 0.1});
  }
  EXPECT_EQ(count.since(), 0u);
}

using OdometryDeathTest = testing::Test;

TEST_F(OdometryDeathTest, StopsOnModelsWithoutFeet) {
  const auto model_with = [](std::string_view sites) {
    auto m =
        kinematics::Model::from_mjcf(std::string(R"(<mujoco><worldbody><body name="trunk_base">)") +
                                     std::string(sites) + "</body></worldbody></mujoco>");
    return std::make_shared<const kinematics::Model>(std::move(*m));
  };
  EXPECT_DEATH(Odometry(model_with(R"(<site name="right_foot"/>)"), point_soles()),
               "model has a left_foot site");
  EXPECT_DEATH(Odometry(model_with(R"(<site name="left_foot"/>)"), point_soles()),
               "model has a right_foot site");
}

}  // namespace
}  // namespace odometry
