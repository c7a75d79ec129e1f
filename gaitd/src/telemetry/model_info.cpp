/*
 * Describes the robot model for telemetry, as a JSON object and as raw poses. model_info() walks
 * the body list of a HeadGeometry to build a ModelInfo, and write() turns that into JSON through
 * small helpers for names, beams and segments. write_skeleton() needs no ModelInfo: it adds the
 * given poses to a raw record that the caller has open.
 */
#include "gaitd/telemetry/model_info.hpp"

#include <cmath>
#include <utility>

namespace gaitd::telemetry {
namespace {

json::Value texts(std::span<const std::string_view> names) {
  json::Array out;
  out.reserve(names.size());
  for (const std::string_view name : names) out.emplace_back(name);
  return out;
}

json::Value beams(const kinematics::TofBeams& directions) {
  json::Array out;
  out.reserve(directions.size());
  for (const auto& d : directions) out.emplace_back(json::Array{d.x, d.y, d.z});
  return out;
}

json::Value skeleton_json(const std::vector<SkeletonSegment>& skeleton) {
  json::Array out;
  out.reserve(skeleton.size());
  for (const auto& segment : skeleton) {
    json::Object entry{{"name", segment.name}};
    // A segment without a parent gets no key at all, not a null.
    if (segment.parent) entry.insert_or_assign("parent", *segment.parent);
    out.emplace_back(std::move(entry));
  }
  return out;
}

}  // namespace

json::Value ModelInfo::write() const {
  json::Object out{
      {"asset", asset},
      {"trunk_height_m",
       std::isfinite(trunk_height_m) ? json::Value(trunk_height_m) : json::Value()},
      {"joint_names", texts(joint_names)},
      {"head_joints", texts(head_joints)},
      {"tof_beams", beams(tof_beams)},
      {"tof_fov_deg", tof_fov_deg},
      {"frames_at_zero", frames_at_zero.write()},
  };
  if (!skeleton.empty()) out.insert_or_assign("skeleton", skeleton_json(skeleton));
  return out;
}

ModelInfo model_info(const kinematics::HeadGeometry& geometry) {
  const auto& model = geometry.head.model();
  // Members not named here, such as joint_names and tof_fov_deg, keep the defaults of ModelInfo.
  ModelInfo info{.asset = "alpha",
                 .trunk_height_m = geometry.trunk_height_m,
                 .tof_beams = geometry.tof_beams,
                 .frames_at_zero = telemetry_geometry::head_pose(geometry.head, {}),
                 .skeleton = {}};
  const auto& names = model.body_names();
  info.skeleton.reserve(names.size());
  // names and body_parents() run in parallel, so one index serves both.
  for (std::size_t i = 0; i < names.size(); ++i) {
    info.skeleton.push_back({names[i], model.body_parents()[i]});
  }
  return info;
}

ModelInfo model_info() {
  return model_info(kinematics::HeadGeometry::for_embedded_model());
}

void write_skeleton(raw_codec::ObjectWriter& record, std::span<const rpc::PoseState> poses) {
  // The elements carry no names, so only their order tells one pose from the next.
  record.member("skeleton").array([&](raw_codec::ArrayWriter& list) {
    for (const auto& pose : poses) list.element().pose(pose.pos, pose.quat);
  });
}

}  // namespace gaitd::telemetry
