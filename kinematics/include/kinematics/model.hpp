#pragma once
// The robot's kinematic tree: bodies in depth-first order with their local
// poses, at most one hinge joint per body, named sites and, per site, the chain
// of links from the trunk down to it. Only `Model::from_mjcf` builds one, so
// its lists always agree; a model never changes afterwards and may be read
// from any number of threads at once.
//
// Forward kinematics works in the trunk frame (x forward, y left, z up): the
// root body `trunk_base` is fixed at the identity.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kinematics/mjcf_error.hpp"
#include "kinematics/pose.hpp"

namespace kinematics {

struct BodyJoint {
  // False for the root and for bodies without a hinge.
  bool present = false;
  // Index into the joint list; meaningful only when present.
  std::size_t joint = 0;
  // Unit vector in the body's own frame.
  Vec3 axis{0.0, 0.0, 1.0};

  bool operator==(const BodyJoint&) const = default;
};

struct ChainLink {
  BodyJoint joint;
  // Relative to the previous link.
  Pose local;
};

struct JointRange {
  double lower = 0.0;
  double upper = 0.0;

  bool operator==(const JointRange&) const = default;
};

class Model {
 public:
  static std::expected<Model, MjcfError> from_mjcf(std::string_view text);

  std::size_t num_joints() const { return joint_names_.size(); }
  // First joint or site whose name matches byte for byte.
  std::optional<std::size_t> joint_index(std::string_view name) const;
  std::optional<std::size_t> site_index(std::string_view name) const;

  // The pose of every body, in body order. `angles` holds one value per joint
  // in joint order; any other length is a programming error that aborts with
  // "angle slice must cover every joint". Angles are not checked against the
  // joint ranges; NaN angles give NaN poses.
  std::vector<Pose> forward_kinematics(std::span<const double> angles) const;
  // The same into `poses`, one per body, without allocating (the control
  // tick's form). A span of another length aborts with "pose slice must
  // cover every body".
  void forward_kinematics(std::span<const double> angles, std::span<Pose> poses) const;

  // The pose of one site, walking its chain only; allocates nothing. Aborts on
  // a wrong slice length (as above) and on a site index past the site count.
  Pose site_pose(std::size_t site, std::span<const double> angles) const;

  const std::vector<std::string>& joint_names() const { return joint_names_; }
  // Absent for a joint without a `range`; lower <= upper is not checked.
  const std::vector<std::optional<JointRange>>& joint_ranges() const { return joint_ranges_; }
  const std::vector<std::string>& site_names() const { return site_names_; }
  // Per site: links from the first body below the root down to the site's
  // body, then one last link with the site's own pose and no joint.
  const std::vector<std::vector<ChainLink>>& site_chains() const { return site_chains_; }
  // Per site: the index of the body it is attached to.
  const std::vector<std::size_t>& site_bodies() const { return site_bodies_; }
  // Index 0 is the root.
  const std::vector<std::string>& body_names() const { return body_names_; }
  // Absent only for the root; a parent's index is below its child's.
  const std::vector<std::optional<std::size_t>>& body_parents() const { return body_parents_; }
  // Each body relative to its parent, before its own joint turns; the root's is
  // the identity.
  const std::vector<Pose>& body_transforms() const { return body_transforms_; }
  const std::vector<BodyJoint>& body_joints() const { return body_joints_; }
  // The z of the root body's `pos`.
  double trunk_height_m() const { return trunk_height_m_; }

 private:
  friend class ModelBuilder;
  Model() = default;

  std::vector<std::string> joint_names_;
  std::vector<std::optional<JointRange>> joint_ranges_;
  std::vector<std::string> site_names_;
  std::vector<std::vector<ChainLink>> site_chains_;
  std::vector<std::size_t> site_bodies_;
  std::vector<std::string> body_names_;
  std::vector<std::optional<std::size_t>> body_parents_;
  std::vector<Pose> body_transforms_;
  std::vector<BodyJoint> body_joints_;
  double trunk_height_m_ = 0.0;
};

// The text of the robot description built into this library (MJCF).
std::string_view embedded_description();

// The model of the robot description built into this library, parsed on the
// first call (concurrent first callers wait for one parse) and kept for the
// life of the process.
const std::shared_ptr<const Model>& embedded_model();

}  // namespace kinematics
