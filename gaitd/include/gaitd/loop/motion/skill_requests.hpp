#pragma once
// The one-shot requests of `robot.do` as the loop takes them each tick: the
// ground pick, the sit toggle and the configured skills, applied to the
// controller's running state in that fixed order (skills by ascending index),
// so a later request of the same tick sees what an earlier one started.
//
// Control thread only. Nothing here moves the robot, switches torque or
// changes the motion mode: the controller's next step runs what was started.
// Requests are not queued; a refused one is a log line under "gaitd".
#include <optional>

#include "gaitd/seam/intents.hpp"
#include "zorl_control/policy/policy_controller.hpp"

namespace gaitd::control {

// What this tick's requests may act on.
struct SkillGate {
  // The policy-enabled bit of the tick's intents.
  bool policy_enabled = false;
  // The motion mode is Ready.
  bool ready = false;
  // The sit-down before power-off.
  bool sit_down_running = false;
  bool manual_recovery = false;
  bool fallen = false;
};

// Takes the skill request word (all bits at once) and applies it.
void apply_skill_requests(Intents& intents, const SkillGate& gate,
                          std::optional<zorl_control::policy::PolicyController>& controller);

}  // namespace gaitd::control
