#pragma once
// Joint helpers of the control loop: the body's poses from the fifteen joint
// values, and the head's four values. Pure functions on any thread; a
// `BodyPoses` belongs to the thread that uses it.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kinematics/model.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::joints {

// The poses of every body of one model from the fifteen joint values, over
// buffers made once: the tick's form, which allocates nothing. Each model
// joint takes the value of the JOINT_NAMES joint of the same name; a model
// joint with no such name takes 0. The model must outlive it.
class BodyPoses {
 public:
  explicit BodyPoses(const kinematics::Model& model);

  // In body order; valid until the next call.
  std::span<const kinematics::Pose> compute(const io::Joints& values);

 private:
  const kinematics::Model& model_;
  std::vector<std::optional<std::size_t>> slots_;  // per model joint, its JOINT_NAMES slot
  std::vector<double> angles_;
  std::vector<kinematics::Pose> poses_;
};

// Poses of every body of `model`, in body order, as a new list.
std::vector<kinematics::Pose> model_poses(const kinematics::Model& model, const io::Joints& values);

// The same on the embedded body model.
std::vector<kinematics::Pose> model_poses(const io::Joints& values);

// neck_pitch, head_pitch, head_yaw, head_roll, in that order.
std::array<double, 4> head_values(const io::Joints& values);

}  // namespace zorl_control::joints
