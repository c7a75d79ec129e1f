#pragma once
// What drives the robot: its text for log fields, and whether it moves the
// robot. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

#include "zorl_control/policy/policy_controller.hpp"

namespace gaitd::control {

// The label a walk model's step gives; the native bus refines it.
inline constexpr std::string_view WALK_LABEL = "walk";

// "walk", "stand", "sitstand", "seated", "ground_pick" or the skill's name;
// "nothing" when nothing drives.
std::string behaviour_label(const std::optional<zorl_control::policy::ActiveModel>& active);

// The walk model (its twist is past the stand threshold, or no stand model
// is loaded), a skill or the ground pick; not the stand model, the sitstand
// model (the sitting flag tells that one) or nothing.
bool moves_the_robot(const std::optional<zorl_control::policy::ActiveModel>& active);

}  // namespace gaitd::control
