/*
 * Maps joint values from the order of io::JOINT_NAMES to the order of a kinematic model, and
 * computes the model's body poses from them. Matching is by name and done once, when BodyPoses is
 * built, so repeated compute calls do no searching.
 */
#include "zorl_control/body/joints.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace zorl_control::joints {
namespace {

std::optional<std::size_t> joint_slot(std::string_view name) {
  auto it = std::find(io::JOINT_NAMES.begin(), io::JOINT_NAMES.end(), name);
  if (it == io::JOINT_NAMES.end()) return std::nullopt;
  return static_cast<std::size_t>(it - io::JOINT_NAMES.begin());
}

}  // namespace

BodyPoses::BodyPoses(const kinematics::Model& model)
    : model_(model), angles_(model.num_joints(), 0.0), poses_(model.body_names().size()) {
  slots_.reserve(model.num_joints());
  for (const auto& name : model.joint_names()) slots_.push_back(joint_slot(name));
}

std::span<const kinematics::Pose> BodyPoses::compute(const io::Joints& values) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // Model joints without a matching name keep the angle 0 from construction.
    if (slots_[i]) angles_[i] = values[*slots_[i]];
  }
  model_.forward_kinematics(angles_, poses_);
  // The span views a member buffer that the next compute overwrites.
  return poses_;
}

std::vector<kinematics::Pose> model_poses(const kinematics::Model& model,
                                          const io::Joints& values) {
  BodyPoses poses(model);
  const auto computed = poses.compute(values);
  // Copied out because the buffer dies with the local BodyPoses.
  return {computed.begin(), computed.end()};
}

std::vector<kinematics::Pose> model_poses(const io::Joints& values) {
  return model_poses(*kinematics::embedded_model(), values);
}

std::array<double, 4> head_values(const io::Joints& values) {
  std::array<double, 4> head{};
  constexpr std::array<std::string_view, 4> names = {"neck_pitch", "head_pitch", "head_yaw",
                                                     "head_roll"};
  // Dereferenced unchecked: these four names must stay in io::JOINT_NAMES.
  for (std::size_t i = 0; i < names.size(); ++i) head[i] = values[*joint_slot(names[i])];
  return head;
}

}  // namespace zorl_control::joints
