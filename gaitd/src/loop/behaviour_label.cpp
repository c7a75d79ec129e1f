/*
 * Reduces the active model to a short name and to a yes or no on whether it moves the robot.
 * Without an active model the answers are "nothing" and false.
 */
#include "gaitd/loop/behaviour_label.hpp"

namespace gaitd::control {

std::string behaviour_label(const std::optional<zorl_control::policy::ActiveModel>& active) {
  using Kind = zorl_control::policy::ActiveModel::Kind;
  if (!active) return "nothing";
  switch (active->kind) {
    case Kind::walk:
      return "walk";
    case Kind::stand:
      return "stand";
    case Kind::sitstand:
      return "sitstand";
    case Kind::seated:
      return "seated";
    case Kind::ground_pick:
      return "ground_pick";
    case Kind::skill:
      return active->skill_name;
  }
  return "nothing";
}

bool moves_the_robot(const std::optional<zorl_control::policy::ActiveModel>& active) {
  using Kind = zorl_control::policy::ActiveModel::Kind;
  // Stand, sitstand and seated give false; a skill gives true whatever its name.
  return active && (active->kind == Kind::walk || active->kind == Kind::skill ||
                    active->kind == Kind::ground_pick);
}

}  // namespace gaitd::control
