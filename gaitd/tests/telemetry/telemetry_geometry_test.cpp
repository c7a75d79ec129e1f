// Head frames and the site chains of the telemetry metadata.
#include "gaitd/telemetry/telemetry_geometry.hpp"

#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kinematics/head.hpp"

namespace gaitd::telemetry_geometry {
namespace {

// Four head hinges on a neck link fixed to the trunk; `sites` on the last.
kinematics::Head small_head(std::string_view sites) {
  // Six nested bodies: the trunk, the neck without a joint, then one body for each hinge. The
  // sites go into the innermost, so all four joints move them.
  const std::string text =
      std::string(R"(<mujoco><worldbody><body name="trunk_base" pos="0 0 0.1">)") +
      R"(<body name="neck" pos="0.01 0 0"><body name="n"><joint name="neck_pitch" axis="0 1 0"/>)" +
      R"(<body name="p" pos="0 0 0.05"><joint name="head_pitch" axis="0 1 0"/>)" +
      R"(<body name="y"><joint name="head_yaw" axis="0 0 1"/>)" +
      R"(<body name="r"><joint name="head_roll" axis="1 0 0"/>)" + std::string(sites) +
      "</body></body></body></body></body></body></worldbody></mujoco>";
  auto model = kinematics::Model::from_mjcf(text);
  EXPECT_TRUE(model.has_value()) << model.error();
  return kinematics::Head(std::make_shared<const kinematics::Model>(std::move(*model)));
}

// Reduces the chains to their site names, in the order given, so a test can compare which sites
// were found.
std::vector<std::string> names(const std::vector<SiteChain>& chains) {
  std::vector<std::string> out;
  for (const auto& chain : chains) out.push_back(chain.site);
  return out;
}

// Compares with the kinematics model directly. The four angles differ from one another, so two of
// them swapped on the way from one HeadAngles type to the other would change the poses.
TEST(HeadPose, TheHeadModelsPosesForTheSameAngles) {
  const auto& head = kinematics::HeadGeometry::for_embedded_model().head;
  const HeadAngles angles{0.2, -0.3, 0.5, 0.1};
  const kinematics::HeadAngles same{0.2, -0.3, 0.5, 0.1};
  const HeadFrames frames = head_pose(angles);
  EXPECT_EQ(frames.camera, pose_state(head.camera_pose(same)));
  EXPECT_EQ(frames.tof, pose_state(head.tof_pose(same)));
  // The embedded model has a head IMU site; this must hold before the optional is read below.
  ASSERT_TRUE(frames.head_imu.has_value());
  EXPECT_EQ(*frames.head_imu, pose_state(*head.head_imu_pose(same)));
}

// A model may lack sites: those not found get no chain, and the pose simply has no head IMU.
TEST(HeadPose, WithoutAHeadImuSiteNeitherFrameNorChain) {
  const auto head = small_head(R"(<site name="head_camera" pos="0.02 0 0"/>)");
  EXPECT_FALSE(head_pose(head, {}).head_imu.has_value());
  EXPECT_EQ(names(site_chains(head.model(), HEAD_SITES)),
            (std::vector<std::string>{"head_camera"}));

  // The sites stand here in another order than the one expected below, which shows that the chains
  // do not follow the model's text.
  const auto full =
      small_head(R"(<site name="head_imu" pos="0 0 0.01"/><site name="tof" pos="0.03 0 0"/>)"
                 R"(<site name="head_camera" pos="0.02 0 0"/>)");
  EXPECT_EQ(names(site_chains(full.model(), HEAD_SITES)),
            (std::vector<std::string>{"head_camera", "tof", "head_imu"}));
}

TEST(SiteChains, LinksFromTheTrunkWithTheirJoints) {
  const auto head = small_head(R"(<site name="head_camera" pos="0.02 0 0"/>)");
  const auto chains = site_chains(head.model(), HEAD_SITES);
  ASSERT_EQ(chains.size(), 1u);
  // The fixed neck link, the four hinges, then the site itself.
  const auto& links = chains[0].links.as_array();
  ASSERT_EQ(links.size(), 6u);
  // The chain starts below the trunk: the first link is the neck's offset of 0.01, and the trunk's
  // own height of 0.1 does not appear. A fixed link has null for its joint.
  EXPECT_EQ(json::to_string(links[0]),
            R"({"joint":null,"rest":{"pos":[0.01,0.0,0.0],"quat":[1.0,0.0,0.0,0.0]}})");
  // Link 2 is the second hinge and has index 1, since joints are counted from 0 and the fixed neck
  // takes no number.
  EXPECT_EQ(json::to_string(links[2]),
            R"({"joint":{"axis":[0.0,1.0,0.0],"index":1},)"
            R"("rest":{"pos":[0.0,0.0,0.05],"quat":[1.0,0.0,0.0,0.0]}})");
  // The site closes the chain as a link of its own that nothing turns.
  EXPECT_TRUE(links[5].as_object().find("joint")->is_null());
}

}  // namespace
}  // namespace gaitd::telemetry_geometry
