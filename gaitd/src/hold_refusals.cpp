#include "gaitd/hold_refusals.hpp"

namespace gaitd::control::homing {

std::optional<std::string> check_hold(const HoldReadiness* readiness, zorl::Instant now) {
  if (readiness == nullptr) {
    return std::string("不能进入保持：尚未确认实际 HOME 和直立姿态，请先回 HOME");
  }
  return hold_refusal(*readiness, now);
}

std::optional<std::string> check_lb_standup(const HoldReadiness* readiness, zorl::Instant now,
                                            bool fallen, bool homed) {
  if (readiness == nullptr) return std::string("LB 起身正在等待新鲜关节反馈和就绪 IMU");
  if (now - readiness->checked_at > HOLD_STREAK_GAP || !readiness->usable) {
    return std::string("LB 起身需要新鲜、完整的关节反馈和已确认方向的就绪 IMU，请恢复后重新按键");
  }
  if (!fallen && !homed) return std::string("卸力或回 HOME 途中，仅确认倒地后可按 LB 起身");
  return std::nullopt;
}

}  // namespace gaitd::control::homing
