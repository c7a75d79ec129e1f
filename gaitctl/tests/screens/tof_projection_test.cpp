/*
 * Checks how distances from an 8×8 time-of-flight sensor become points and classes in a body frame
 * levelled by gravity. The tests go from the parts to the whole: the levelling rotation, the
 * classes of hand-made rays, the choice of sensor height, the decoding of raw frames, and the full
 * path from a frame and a robot state to classified zones. Hand-made beams keep the expected
 * numbers simple, while the last two tests take their geometry from the embedded head model.
 */
#include <gaitctl/screens/tof_projection.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using gaitctl::monitor::ZoneClass;
using kinematics::Vec3;

constexpr double kTolerance = 1e-9;

// A failure is reported at these lines, not at the caller's, so the printed values have to tell
// several calls in one test apart.
void expect_near(const Vec3& got, const Vec3& want) {
  EXPECT_NEAR(got.x, want.x, kTolerance);
  EXPECT_NEAR(got.y, want.y, kTolerance);
  EXPECT_NEAR(got.z, want.z, kTolerance);
}

TEST(TofProjection, GravityLevelsTheBodyFrame) {
  using gaitctl::monitor::level_rotation;
  // The last three are only 0.3, 0 and 0.4 long, so they count as level and give the exact
  // identity. The shortest leaning reading below is about 0.97 long, so the cutoff must stay
  // between 0.4 and 0.97.
  for (const Vec3 gravity : {Vec3{0, 0, -1}, Vec3{0, 0, 0.3}, Vec3{0, 0, 0}, Vec3{0.4, 0, 0}}) {
    EXPECT_EQ(level_rotation(gravity), kinematics::Quat{}) << gravity.x << " " << gravity.z;
  }
  // Upside down: a half turn about x.
  const kinematics::Quat flipped = level_rotation({0, 0, 1});
  // Many half turns take up to down; the y and x checks below pin the axis, so forward stays
  // forward.
  expect_near(kinematics::rotate(flipped, {0, 0, 1}), {0, 0, -1});
  expect_near(kinematics::rotate(flipped, {0, 1, 0}), {0, -1, 0});
  expect_near(kinematics::rotate(flipped, {1, 0, 0}), {1, 0, 0});
  // Leaning: whatever the reading, it ends up straight down.
  for (const Vec3 gravity : {Vec3{-0.5, 0, -0.866}, Vec3{0.3, -0.6, 0.7}, Vec3{0, 9.81, 0}}) {
    // A rotation keeps lengths, so the reading is scaled to 1 before it is compared with a unit
    // vector.
    const double n =
        std::sqrt(gravity.x * gravity.x + gravity.y * gravity.y + gravity.z * gravity.z);
    expect_near(kinematics::rotate(level_rotation(gravity), (1.0 / n) * gravity), {0, 0, -1});
  }
}

// Beams of our own: zone 0 45° down, zone 1 straight ahead, the sensor at
// the body's origin, level, 0.2 m above the floor.
struct Zones {
  kinematics::TofBeams beams{};
  // Starts with no reading in any zone; a test fills the zones it needs.
  gaitctl::monitor::ZoneReadings readings{};
  // The 0.2 m must win over the fallback in project(): at 0.12 m the limit would be 0.85 × 0.12 =
  // 0.102 m, and a drop of 0.141 m would count as floor.
  gaitctl::monitor::TiltInput tilt{true, 0.2, {0, 0, -1}};

  Zones() {
    beams.fill({1, 0, 0});
    beams[0] = {std::numbers::sqrt2 / 2, 0, -std::numbers::sqrt2 / 2};
  }
  gaitctl::monitor::ZoneResults project(double fallback_height = 0.12) const {
    return gaitctl::monitor::project_tof_zones(beams, kinematics::Pose::identity(), fallback_height,
                                               readings, tilt);
  }
};

TEST(TofProjection, RaysThatDropFarEnoughHitTheFloor) {
  Zones zones;
  zones.readings[0] = 0.25;  // drops 0.177 m, past 0.85 × 0.2
  zones.readings[1] = 40.0;  // straight ahead never reaches the floor
  zones.readings[2] = 0.05;
  auto results = zones.project();
  EXPECT_EQ(results[0].kind, ZoneClass::floor);
  expect_near(results[0].point,
              {0.25 * std::numbers::sqrt2 / 2, 0, -0.25 * std::numbers::sqrt2 / 2});
  EXPECT_EQ(results[1].kind, ZoneClass::obstacle);
  EXPECT_NEAR(results[1].range_m, 40.0, kTolerance);
  EXPECT_EQ(results[2].kind, ZoneClass::too_close);
  EXPECT_EQ(results[3].kind, ZoneClass::none);

  zones.readings[0] = 0.2;  // drops 0.141 m only
  results = zones.project();
  EXPECT_EQ(results[0].kind, ZoneClass::obstacle);
  // The range is the horizontal part of the ray, not its length: 0.2 m at 45° gives 0.141 m, while
  // the level 40 m ray above keeps all of its 40 m.
  EXPECT_NEAR(results[0].range_m, 0.2 * std::numbers::sqrt2 / 2, kTolerance);

  // Upside down the same ray points up.
  zones.readings[0] = 0.25;
  // The half turn about x takes the ray's z from -0.707 to +0.707, so it rises 0.177 m instead of
  // dropping.
  zones.tilt.gravity = {0, 0, 1};
  EXPECT_EQ(zones.project()[0].kind, ZoneClass::obstacle);
}

TEST(TofProjection, AnUntrustedOdometryHeightFallsBackToTheTrunk) {
  struct Case {
    double odometry_z;
    ZoneClass zone;
  };
  // 0.2 m along the 45° ray drops 0.141 m: floor for a sensor 0.021 m up,
  // not for one at the fallback 0.3 m.
  const Case cases[] = {{0.0, ZoneClass::obstacle},
                        {0.02, ZoneClass::obstacle},
                        {0.021, ZoneClass::floor},
                        {0.16, ZoneClass::floor},
                        {0.2, ZoneClass::obstacle}};
  // Heights up to 0.02 m give way to the fallback, whose limit is 0.85 × 0.3 = 0.255 m. Above that
  // the odometry counts: 0.16 gives 0.136 m, less than the 0.141 m drop, and 0.2 gives 0.17 m,
  // more than it.
  for (const Case& c : cases) {
    rpc::RobotState state;
    state.odom.position = {1.0, 2.0, c.odometry_z};
    state.safety.gravity = {0, 0, -9.81};
    Zones zones;
    zones.tilt = gaitctl::monitor::tilt_of(state);
    zones.readings[0] = 0.2;
    EXPECT_EQ(zones.project(0.3)[0].kind, c.zone) << c.odometry_z;
  }
}

// The lists may be shorter than the 64 zones that the rows and columns promise.
rpc::TofFrame zones_frame(std::vector<std::uint16_t> mm, std::vector<std::uint8_t> status) {
  rpc::TofFrame frame;
  frame.rows = 8;
  frame.cols = 8;
  frame.distance_mm = std::move(mm);
  frame.status = std::move(status);
  return frame;
}

TEST(TofProjection, OnlyValidZonesHaveReadings) {
  // Statuses 5 and 9 both count as valid; 4 does not. There are seven distances but eight
  // statuses.
  const auto readings = gaitctl::monitor::zone_readings(
      zones_frame({1500, 1500, 0, 1500, 0x8000, 1, 1500}, {5, 9, 9, 4, 5, 5, 5, 5}));
  EXPECT_EQ(readings[0], std::optional<double>(1.5f));
  EXPECT_EQ(readings[1], std::optional<double>(1.5f));
  EXPECT_FALSE(readings[2]);  // no distance
  EXPECT_FALSE(readings[3]);  // could not measure
  EXPECT_FALSE(readings[4]);  // negative as a signed number
  // The expected value goes through float because 0.001f widened to double is not equal to 0.001,
  // and this comparison is exact.
  EXPECT_EQ(readings[5], std::optional<double>(0.001f));
  EXPECT_FALSE(readings[7]);  // beyond the distances
  EXPECT_FALSE(readings[8]);
}

TEST(TofProjection, TheLatestFrameAndStateGiveClassesOnlyWithTheHeadJoints) {
  const auto& geometry = kinematics::HeadGeometry::for_embedded_model();
  std::optional<rpc::TofFrame> frame =
      zones_frame(std::vector<std::uint16_t>(64, 3000), std::vector<std::uint8_t>(64, 5));
  std::optional<rpc::RobotState> state = rpc::RobotState{};
  state->safety.gravity = {0, 0, -9.81};
  // Eight joints are too few to place the head, while 15 are enough.
  state->joints.assign(8, 0.0);
  EXPECT_FALSE(gaitctl::monitor::tof_points_in_body(frame, state, geometry));
  state->joints.assign(15, 0.0);
  EXPECT_FALSE(gaitctl::monitor::tof_points_in_body(std::nullopt, state, geometry));
  EXPECT_FALSE(gaitctl::monitor::tof_points_in_body(frame, std::nullopt, geometry));

  // Head level: the top rows look over the floor, the bottom ones reach it.
  const auto zones = gaitctl::monitor::tof_points_in_body(frame, state, geometry);
  ASSERT_TRUE(zones);
  EXPECT_EQ((*zones)[0].kind, ZoneClass::obstacle);
  EXPECT_GT((*zones)[0].point.y, 0.0);  // zone 0 is to the left
  EXPECT_EQ((*zones)[63].kind, ZoneClass::floor);
  EXPECT_LT((*zones)[63].point.y, 0.0);
}

TEST(TofProjection, TheModelsZoneRaysFollowTheSensorsGrid) {
  const auto& beams = kinematics::HeadGeometry::for_embedded_model().tof_beams;
  for (std::size_t k = 0; k < beams.size(); ++k) {
    // Steps of π/32 (5.625°), centred on the sensor's axis: zone 0 is at +19.69° in both angles,
    // zone 7 at the right end of the top row, zone 63 at -19.69° in both.
    const double a = 7 * std::numbers::pi / 64 - static_cast<double>(k % 8) * std::numbers::pi / 32;
    const double e = 7 * std::numbers::pi / 64 - static_cast<double>(k / 8) * std::numbers::pi / 32;
    expect_near(beams[k], {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)});
  }
  // The same height as the default fallback in Zones.
  EXPECT_DOUBLE_EQ(kinematics::HeadGeometry::for_embedded_model().trunk_height_m, 0.12);
}

}  // namespace
