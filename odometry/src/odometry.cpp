/*
 * Each update turns joint angles into the two foot poses, places the trunk over the current
 * anchor, then uses that placement to find the lowest sole point and perhaps change the anchor.
 * Stance, anchor and candidate carry over between updates, so the result depends on the whole
 * sequence of calls.
 */
#include "odometry/odometry.hpp"

#include <utility>

#include "kinematics/precondition.hpp"
#include "zorl/joint_names.hpp"

namespace odometry {
namespace {

// Only sole points lower than this above the ground can become the stance.
constexpr double kContactHeightM = 0.01;

std::size_t required_site(const kinematics::Model& model, std::string_view name,
                          std::string_view message) {
  const auto site = model.site_index(name);
  kinematics::require(site.has_value(), message);
  return *site;
}

}  // namespace

// angles_ is declared before model_, so it reads the joint count before model_ takes over the
// pointer; swapping the two members would dereference a moved-from pointer.
Odometry::Odometry(std::shared_ptr<const kinematics::Model> model,
                   std::shared_ptr<const SoleProfile> soles)
    : angles_(model->num_joints(), 0.0), model_(std::move(model)), soles_(std::move(soles)) {
  left_foot_site_ = required_site(*model_, "left_foot", "model has a left_foot site");
  right_foot_site_ = required_site(*model_, "right_foot", "model has a right_foot site");
  for (std::size_t i = 0; i < zorl::JOINT_NAMES.size(); ++i) {
    joint_map_[i] = model_->joint_index(zorl::JOINT_NAMES[i]);
  }
}

Odometry Odometry::for_embedded_model() {
  return Odometry(kinematics::embedded_model(), alpha16());
}

void Odometry::update(const JointPositions& positions, Quat orientation) {
  for (std::size_t i = 0; i < joint_map_.size(); ++i) {
    if (joint_map_[i]) angles_[*joint_map_[i]] = positions[i];
  }
  const Quat q = kinematics::normalized_or_identity(orientation);
  const Pose left = model_->site_pose(left_foot_site_, angles_);
  const Pose right = model_->site_pose(right_foot_site_, angles_);

  if (needs_anchor_) {
    // The trunk starts above the world origin with the stance foot's site
    // origin on the ground.
    needs_anchor_ = false;
    // The anchor point is still the site origin here, so using its rotated x and y as the anchor's
    // world place makes the trunk's x and y come out as zero.
    const Vec3 site = rotate(q, (stance_ == Foot::Left ? left : right).position);
    anchor_world_x_ = site.x;
    anchor_world_y_ = site.y;
  }
  // The order matters: decide_stance measures sole heights from the base_ set here.
  anchor_on_foot(q, left, right);
  decide_stance(q, left, right);
  yaw_ = kinematics::yaw_of(q);
}

void Odometry::anchor_on_foot(Quat orientation, const Pose& left_foot, const Pose& right_foot) {
  const Pose& stance = stance_ == Foot::Left ? left_foot : right_foot;
  const Vec3 u = rotate(orientation, stance.transform_point(anchor_point_));
  // With the anchor at world (0, 0.05) and u = (-0.03, 0.05, -0.0955), the trunk lands at (0.03,
  // 0, 0.0955).
  base_ = {anchor_world_x_ - u.x, anchor_world_y_ - u.y, -u.z};
}

void Odometry::decide_stance(Quat orientation, const Pose& left_foot, const Pose& right_foot) {
  std::optional<StanceCandidate> lowest;
  double best_height = kContactHeightM;
  // Left before right, so the left sole wins a tie.
  const auto scan = [&](Foot foot, const Pose& pose, const std::vector<Vec3>& points) {
    for (const Vec3& p : points) {
      const Vec3 w = base_ + rotate(orientation, pose.transform_point(p));
      // A NaN height fails this comparison, so non-finite poses yield no candidate.
      if (w.z < best_height) {
        best_height = w.z;
        lowest = StanceCandidate{foot, p, w.x, w.y};
      }
    }
  };
  scan(Foot::Left, left_foot, soles_->left);
  scan(Foot::Right, right_foot, soles_->right);

  if (!lowest) {
    candidate_.reset();
    // Only the foot has to match; a different lowest point on the same sole still confirms the
    // first one.
    confirmations_ = 0;
  } else if (candidate_ && candidate_->foot == lowest->foot) {
    if (++confirmations_ >= 2) {
      // Adopt the candidate as first seen, so the anchor keeps the world place
      // where that point touched down.
      stance_ = candidate_->foot;
      anchor_point_ = candidate_->point;
      anchor_world_x_ = candidate_->world_x;
      anchor_world_y_ = candidate_->world_y;
      candidate_.reset();
      // Place the trunk again, so this update already reports the position given by the new
      // anchor.
      anchor_on_foot(orientation, left_foot, right_foot);
      confirmations_ = 0;
    }
  } else {
    candidate_ = lowest;
    confirmations_ = 1;
  }
}

}  // namespace odometry
