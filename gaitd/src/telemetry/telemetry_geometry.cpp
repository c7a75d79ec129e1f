/*
 * Converts kinematics results into the forms telemetry sends: poses into `rpc::PoseState`, joints
 * and site chains into JSON. `pose_state` is the shared step behind both the head frames and the
 * rest pose of each chain link.
 */
#include "gaitd/telemetry/telemetry_geometry.hpp"

#include <utility>

#include "kinematics/precondition.hpp"

namespace gaitd::telemetry_geometry {

HeadFrames head_pose(const kinematics::Head& head, const HeadAngles& angles) {
  const kinematics::HeadPoses poses = head.poses({angles[0], angles[1], angles[2], angles[3]});
  HeadFrames frames{pose_state(poses.camera), pose_state(poses.tof), std::nullopt};
  // The IMU pose is optional in the model's answer; without one the frame stays `nullopt`.
  if (poses.head_imu) frames.head_imu = pose_state(*poses.head_imu);
  return frames;
}

HeadFrames head_pose(const HeadAngles& angles) {
  return head_pose(kinematics::HeadGeometry::for_embedded_model().head, angles);
}

// The quaternion is written with `w` first, and a reader of the array has to keep to that order.
rpc::PoseState pose_state(const kinematics::Pose& pose) {
  const auto& p = pose.position;
  const auto& q = pose.rotation;
  return {{p.x, p.y, p.z}, {q.w, q.x, q.y, q.z}};
}

// A link without a joint gives null, so `site_chains` still emits an entry for that link.
json::Value joint_json(const kinematics::BodyJoint& joint) {
  if (!joint.present) return nullptr;
  const auto& a = joint.axis;
  return json::Object{{"axis", json::Array{a.x, a.y, a.z}}, {"index", joint.joint}};
}

std::vector<SiteChain> site_chains(const kinematics::Model& model,
                                   std::span<const std::string_view> sites) {
  std::vector<SiteChain> chains;
  for (const std::string_view site : sites) {
    const auto index = model.site_index(site);
    // Unknown names are skipped, so the result can be shorter than `sites`. Match entries by the
    // stored name, not by position.
    if (!index) continue;
    kinematics::require(*index < model.site_chains().size(), "every site has a chain");
    json::Array links;
    for (const auto& link : model.site_chains()[*index]) {
      links.emplace_back(json::Object{{"joint", joint_json(link.joint)},
                                      {"rest", pose_state(link.local).write()}});
    }
    chains.push_back({std::string(site), std::move(links)});
  }
  return chains;
}

}  // namespace gaitd::telemetry_geometry
