#pragma once
// Where the head's sensors are: the camera, depth-sensor and head-IMU frames
// from the four head angles, and the kinematic chains from the trunk to the
// head's sites as JSON, so that a telemetry client can recompute the frames
// from joint angles itself.
//
// Pure functions over immutable models, any thread. The process-wide head
// model is built on first use (concurrent first callers wait for the one
// build) and then shared without a lock. Head frames allocate nothing, so the
// control tick may call them.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "kinematics/head.hpp"
#include "kinematics/model.hpp"
#include "rpc/robot_state.hpp"

namespace gaitd::telemetry_geometry {

// neck_pitch, head_pitch, head_yaw, head_roll, in radians.
using HeadAngles = std::array<double, 4>;
// The camera, depth-sensor and (when the model has the site) head-IMU poses.
using HeadFrames = rpc::FramesState;

HeadFrames head_pose(const kinematics::Head& head, const HeadAngles& angles);
// On the head model of the embedded body model.
HeadFrames head_pose(const HeadAngles& angles);

rpc::PoseState pose_state(const kinematics::Pose& pose);
// null for a link fixed to its parent, else {"axis": [x, y, z], "index": n}.
json::Value joint_json(const kinematics::BodyJoint& joint);

// The sites the raw stream describes, in its order.
inline constexpr std::array<std::string_view, 3> HEAD_SITES = {"head_camera", "tof", "head_imu"};

struct SiteChain {
  std::string site;
  // One {"joint", "rest"} per link, trunk first.
  json::Value links;
};

// The chain of each listed site the model has, in the list's order; names the
// model lacks are skipped.
std::vector<SiteChain> site_chains(const kinematics::Model& model,
                                   std::span<const std::string_view> sites);

}  // namespace gaitd::telemetry_geometry
