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

std::vector<kinematics::Pose> model_poses(const kinematics::Model& model, const io::Joints& values) {
  std::vector<double> angles(model.num_joints(), 0.0);
  const auto& names = model.joint_names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto slot = joint_slot(names[i])) angles[i] = values[*slot];
  }
  return model.forward_kinematics(angles);
}

std::vector<kinematics::Pose> model_poses(const io::Joints& values) {
  return model_poses(*kinematics::embedded_model(), values);
}

std::array<double, 4> head_values(const io::Joints& values) {
  std::array<double, 4> head{};
  constexpr std::array<std::string_view, 4> names = {"neck_pitch", "head_pitch", "head_yaw", "head_roll"};
  for (std::size_t i = 0; i < names.size(); ++i) head[i] = values[*joint_slot(names[i])];
  return head;
}

}  // namespace zorl_control::joints
