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

}  // namespace gaitd::control
