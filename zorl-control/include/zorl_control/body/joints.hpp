#pragma once
// Joint helpers of the control loop: the body's poses from the fifteen joint
// values, and the head's four values. Pure functions; any thread.
#include <array>
#include <vector>

#include "kinematics/model.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::joints {

// Poses of every body of `model`, in body order. Each model joint takes the
// value of the JOINT_NAMES joint of the same name; a model joint with no such
// name takes 0.
std::vector<kinematics::Pose> model_poses(const kinematics::Model& model, const io::Joints& values);

// The same on the embedded body model.
std::vector<kinematics::Pose> model_poses(const io::Joints& values);

// neck_pitch, head_pitch, head_yaw, head_roll, in that order.
std::array<double, 4> head_values(const io::Joints& values);

}  // namespace zorl_control::joints
