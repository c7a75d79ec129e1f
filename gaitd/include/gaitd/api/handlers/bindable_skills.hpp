#pragma once
// The skill names a pad button or `robot.do` can ask for. Pure; any thread.
#include <string>
#include <vector>

#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd {

// "ground_pick" when its slot has a model, then "sit_toggle" when the
// sit-stand slot has one, then the configured skills in their order.
std::vector<std::string> bindable_skills(const zorl_control::policy::ConfiguredModels& models);

}  // namespace gaitd
