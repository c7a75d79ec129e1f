// The embedded robot description: counts, orders, ranges and site chains.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kinematics/model.hpp"
#include "geometry_expect.hpp"

namespace kinematics {
namespace {

// Holds the embedded robot description to literal names, indices and ranges, so an edit that adds,
// drops or reorders a body, joint or site shows up here. Apart from the concurrency test, the
// tests read the one shared model through alpha() and change nothing in it. Bodies, joints and
// sites are numbered separately, and the lists about one kind share its index. The head tests use
// the same numbers, such as site 5 for tof and joints 5 to 8 for the head, so both must change
// together.
TEST(EmbeddedModel, HasTheBodiesJointsAndSitesInModelOrder) {
  const Model& m = alpha();
  EXPECT_EQ(m.body_names(),
            (std::vector<std::string>{"trunk_base", "yaw2roll", "hip_l", "left_upper_leg", "leg",
                                      "ankle_left", "neck", "neck_pitch", "yaw_roll_motion",
                                      "bottom_head_shell", "bearing_roll", "hip_l_2",
                                      "right_upper_leg", "leg_2", "ankle_right"}));
  EXPECT_EQ(m.joint_names(),
            (std::vector<std::string>{"left_hip_yaw", "left_hip_roll", "left_hip_pitch",
                                      "left_knee", "left_ankle", "neck_pitch", "head_pitch",
                                      "head_yaw", "head_roll", "right_hip_yaw", "right_hip_roll",
                                      "right_hip_pitch", "right_knee", "right_ankle"}));
  EXPECT_EQ(m.num_joints(), 14u);
  EXPECT_EQ(m.site_names(),
            (std::vector<std::string>{"imu_bno", "imu", "left_foot", "head_camera", "mouth_tip",
                                      "tof", "head_imu", "right_foot"}));
  EXPECT_DOUBLE_EQ(m.trunk_height_m(), 0.12);

  // Three branches leave the trunk, where the parent is 0: the left leg in bodies 1 to 5, the head
  // in 6 to 9 and the right leg in 10 to 14.
  const std::vector<std::optional<std::size_t>> parents{
      std::nullopt, 0, 1, 2, 3, 4, 0, 6, 7, 8, 0, 10, 11, 12, 13};
  EXPECT_EQ(m.body_parents(), parents);
}

TEST(EmbeddedModel, JointsSitOnTheirBodiesWithUnitZAxesAndTheirRanges) {
  const Model& m = alpha();
  // Body of each joint, in joint order: every body but the root carries one.
  for (std::size_t body = 0; body < m.body_joints().size(); ++body) {
    const BodyJoint& j = m.body_joints()[body];
    SCOPED_TRACE(m.body_names()[body]);
    EXPECT_EQ(j.present, body != 0);
    if (!j.present) continue;
    // With one joint on each body but the root, a joint's index is its body's less one: body 6,
    // neck, carries joint 5, neck_pitch.
    EXPECT_EQ(j.joint, body - 1);
    EXPECT_EQ(j.axis, (Vec3{0, 0, 1}));
  }
  // Matching left and right limits may differ in their last digits, so each range is written out
  // in full and none is derived from its mirror image.
  const std::vector<std::pair<std::string, JointRange>> ranges{
      {"left_hip_yaw", {-0.4363323129985824, 0.5235987755982988}},
      {"left_ankle", {-1.5707963267949019, 1.5707963267948912}},
      {"neck_pitch", {-1.5707963267948966, 1.0471975511965976}},
      {"head_yaw", {-2.967059728390364, 2.967059728390357}},
      {"head_roll", {-0.4363323129986037, 0.43633231299856107}},
      {"right_hip_pitch", {-1.5707963267949, 1.570796326794893}},
      {"right_ankle", {-1.5707963267949028, 1.5707963267948903}},
  };
  for (const auto& [name, range] : ranges) {
    SCOPED_TRACE(name);
    const auto index = m.joint_index(name);
    // Stops the test on an unknown name, before the index is dereferenced.
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(m.joint_ranges()[*index], range);  // the texts read back exactly
  }
  for (const auto& range : m.joint_ranges()) EXPECT_TRUE(range.has_value());
}

TEST(EmbeddedModel, LooksUpNamesByExactMatch) {
  const Model& m = alpha();
  struct Case {
    std::string_view name;
    std::optional<std::size_t> joint, site;
  };
  // A match needs the whole name with the same case and no added blank: "mouth" does not find
  // mouth_tip. Joint and site lookups are separate, so a name of one kind yields nothing in the
  // other.
  const Case cases[] = {
      {"tof", std::nullopt, 5},
      {"left_foot", std::nullopt, 2},
      {"head_yaw", 7, std::nullopt},
      {"neck_pitch", 5, std::nullopt},  // the joint on body `neck`, not the body
      {"mouth", std::nullopt, std::nullopt},
      {"Head_yaw", std::nullopt, std::nullopt},
      {"tof ", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.joint_index(c.name), c.joint);
    EXPECT_EQ(m.site_index(c.name), c.site);
  }
}

TEST(EmbeddedModel, SiteChainsRunFromTheTrunkToTheSite) {
  const Model& m = alpha();
  // Returns a copy of the chain. The site must exist, as the optional index is dereferenced
  // unchecked.
  const auto chain_of = [&](std::string_view site) { return m.site_chains()[*m.site_index(site)]; };

  const auto imu = chain_of("imu");
  // This site sits on the trunk itself, so no body comes before it and the chain is just the
  // site's own fixed offset.
  ASSERT_EQ(imu.size(), 1u);
  EXPECT_FALSE(imu[0].joint.present);
  EXPECT_NEAR(imu[0].local.position.z, -0.0148911, 1e-12);

  // yaw2roll, hip_l, left_upper_leg, leg, ankle_left, then the site itself.
  const auto foot = chain_of("left_foot");
  ASSERT_EQ(foot.size(), 6u);
  // The trunk is not part of a chain, so link i belongs to body i + 1. That works for the left leg
  // because its bodies are numbered 1 to 5 without a gap.
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(foot[i].joint, m.body_joints()[i + 1]);
    EXPECT_EQ(foot[i].local, m.body_transforms()[i + 1]);
  }
  EXPECT_FALSE(foot[5].joint.present);

  const auto camera = chain_of("head_camera");
  // Four head bodies and the site. Their joints are 5 to 8 in chain order.
  ASSERT_EQ(camera.size(), 5u);
  EXPECT_EQ(camera[0].joint.joint, 5u);  // neck_pitch
  EXPECT_EQ(camera[3].joint.joint, 8u);  // head_roll
}

TEST(EmbeddedModel, QuaternionsAreNormalisedAndTheRootIsTheIdentity) {
  const Model& m = alpha();
  // The root's height is kept apart as trunk_height_m, which leaves the root's own transform the
  // identity.
  EXPECT_EQ(m.body_transforms()[0], Pose::identity());
  for (const Pose& p : m.body_transforms()) {
    const Quat q = p.rotation;
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0, 1e-15);
  }
  // Written as 0.707107, whose length is 1.0000003.
  const Quat hip = m.body_transforms()[2].rotation;
  // The written 0.707107 is itself within 1e-6 of the root of one half, so this check alone would
  // pass without normalising; the next one rules that out.
  EXPECT_NEAR(hip.w, std::sqrt(0.5), 1e-6);
  EXPECT_NE(hip.w, 0.707107);
}

TEST(EmbeddedModel, ConcurrentFirstCallsShareOneModel) {
  // Sized before the threads start, so no element moves while each thread writes to its own slot.
  // That needs no lock, because the slots are read only after every thread has been joined.
  std::vector<const Model*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = embedded_model().get(); });
  for (auto& t : threads) t.join();
  for (const Model* m : seen) EXPECT_EQ(m, seen[0]);
  EXPECT_EQ(embedded_model().get(), seen[0]);
}

}  // namespace
}  // namespace kinematics
