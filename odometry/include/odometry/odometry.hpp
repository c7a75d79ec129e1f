#pragma once
// Leg odometry: where the trunk is in the world from the joint angles and the
// IMU orientation alone. One foot is taken to stand still on flat ground
// (z = 0); its lowest sole point is the anchor, and the trunk is placed so that
// the anchor stays where it was set down. The other foot takes over once its
// sole has been the lowest for two updates in a row.
//
// One odometry belongs to the control thread; it shares the immutable model
// and sole profile. Updates cannot fail and do not allocate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinematics/model.hpp"
#include "kinematics/pose.hpp"

namespace odometry {

using kinematics::Pose;
using kinematics::Quat;
using kinematics::Vec3;

// Contact points of each sole, in that foot's site frame.
struct SoleProfile {
  std::string name;
  std::vector<Vec3> left;
  std::vector<Vec3> right;
};

// The embedded robot's 16-point soles, "alpha16".
const std::shared_ptr<const SoleProfile>& alpha16();

enum class Foot : std::uint8_t { Left = 0, Right = 1 };

// A sole point that was the lowest, with where it stood when first seen.
struct StanceCandidate {
  Foot foot = Foot::Left;
  Vec3 point;
  double world_x = 0.0;
  double world_y = 0.0;

  bool operator==(const StanceCandidate&) const = default;
};

// Joint positions in the robot's fifteen-joint order.
using JointPositions = std::array<double, 15>;

class Odometry {
 public:
  // Stops the program with "model has a left_foot site" or "model has a
  // right_foot site" when the model lacks one.
  Odometry(std::shared_ptr<const kinematics::Model> model,
           std::shared_ptr<const SoleProfile> soles);
  static Odometry for_embedded_model();

  // Advances the estimate. A degenerate orientation counts as the identity;
  // joints the model lacks (the mouth) are ignored.
  void update(const JointPositions& positions, Quat orientation);

  // Places the trunk so that the stance foot's anchor point stands at the
  // anchor's world place; `orientation` must be a unit quaternion.
  void anchor_on_foot(Quat orientation, const Pose& left_foot, const Pose& right_foot);

  // Trunk origin in the world and the trunk's heading: what the loop publishes.
  Vec3 base_position() const { return base_; }
  double yaw() const { return yaw_; }

  Foot stance_foot() const { return stance_; }
  Vec3 anchor_point() const { return anchor_point_; }
  const std::optional<StanceCandidate>& candidate() const { return candidate_; }
  std::uint32_t confirmations() const { return confirmations_; }

 private:
  void decide_stance(Quat orientation, const Pose& left_foot, const Pose& right_foot);

  std::array<std::optional<std::size_t>, 15> joint_map_{};
  std::optional<StanceCandidate> candidate_;
  std::vector<double> angles_;
  std::shared_ptr<const kinematics::Model> model_;
  std::shared_ptr<const SoleProfile> soles_;
  std::size_t left_foot_site_ = 0;
  std::size_t right_foot_site_ = 0;
  Foot stance_ = Foot::Left;
  Vec3 anchor_point_;
  double anchor_world_x_ = 0.0;
  double anchor_world_y_ = 0.0;
  Vec3 base_;
  double yaw_ = 0.0;
  std::uint32_t confirmations_ = 0;
  bool needs_anchor_ = true;
};

}  // namespace odometry
