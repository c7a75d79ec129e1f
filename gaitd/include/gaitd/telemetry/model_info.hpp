#pragma once
// The static description of the body for telemetry clients, sent once as the
// metadata record's "model" and as the `robot.model` result: the joints in
// servo order, the head joints, the depth sensor's beams and field of view,
// the head frames with every head angle at zero, and the skeleton whose
// per-cycle poses the raw record's "skeleton" lists in the same order.
//
// Pure functions over the immutable head geometry, any thread.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gaitd/telemetry/raw_codec.hpp"
#include "gaitd/telemetry/telemetry_geometry.hpp"
#include "json/value.hpp"
#include "kinematics/head.hpp"
#include "rpc/robot_state.hpp"
#include "zorl/joint_names.hpp"

namespace gaitd::telemetry {

// The servo order of the whole system; "mouth" has no model joint.
using zorl::JOINT_NAMES;
// The order of the head angles of the head frames.
inline constexpr std::array<std::string_view, 4> HEAD_JOINTS = {"neck_pitch", "head_pitch",
                                                                "head_yaw", "head_roll"};
inline constexpr double TOF_FOV_DEG = 45.0;

struct SkeletonSegment {
  std::string name;
  std::optional<std::size_t> parent;  // index into the skeleton; none for the root
};

struct ModelInfo {
  std::string asset;  // always "alpha"
  double trunk_height_m = 0.0;
  std::array<std::string_view, 15> joint_names = JOINT_NAMES;
  std::array<std::string_view, 4> head_joints = HEAD_JOINTS;
  kinematics::TofBeams tof_beams{};
  double tof_fov_deg = TOF_FOV_DEG;
  telemetry_geometry::HeadFrames frames_at_zero;
  std::vector<SkeletonSegment> skeleton;  // one per body, in model order

  // A JSON object, members by name; "trunk_height_m" null when not finite,
  // "skeleton" left out when the model has no bodies.
  json::Value write() const;
};

ModelInfo model_info(const kinematics::HeadGeometry& geometry);
// Of the embedded body model.
ModelInfo model_info();

// The raw record's member "skeleton": the cycle's body poses, in skeleton
// order. The record leaves it out when there are none.
void write_skeleton(raw_codec::ObjectWriter& record, std::span<const rpc::PoseState> poses);

}  // namespace gaitd::telemetry
