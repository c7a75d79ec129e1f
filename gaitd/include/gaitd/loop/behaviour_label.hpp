#pragma once
// The text of what drives the robot, for log fields. Pure; any thread.
#include <optional>
#include <string>

#include "zorl_control/policy/policy_controller.hpp"

namespace gaitd::control {

// "walk", "stand", "sitstand", "seated", "ground_pick" or the skill's name;
// "nothing" when nothing drives.
std::string behaviour_label(const std::optional<zorl_control::policy::ActiveModel>& active);

}  // namespace gaitd::control
