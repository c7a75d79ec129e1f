/*
 * Guards the start of the LB recovery: it judges the sensor data, names the first reason to
 * refuse, and claims the request. The claim holds only if neither the intent word nor the request
 * number has moved since the press, so a newer request wins over an older press.
 */
#include "gaitd/loop/motion/rise_up.hpp"

namespace gaitd::control {

// Without a body status the answer is no, whatever the sample says.
bool rise_up_sample_ready(const io::SensorFrame* fresh, const std::optional<io::BodyStatus>& status,
                          bool body_imu_converged) {
  if (!status) return false;
  const bool joints = status->all_fresh && !status->joint_stale;
  const bool imu = status->imu_mount_verified && status->imu_converged && body_imu_converged;
  return sample::is_usable(fresh, joints, imu);
}

std::optional<std::string> rise_up_refusal(const RiseUpChecks& c) {
  if (c.cancelled_this_tick) return "LB 起身已被本轮 HOME / 卸力 / 舵机重启请求取消";
  if (c.shutting_down) return "正在关机，不能启动 LB 起身";
  if (c.change_pending) return "正在切换模式或加载模型，请完成后重新按 LB";
  if (!c.sample_ready) return "LB 起身需要本轮新鲜、完整的关节反馈和就绪 IMU，请恢复后重新按键";
  // A fallen robot may start from any mode; one that has not fallen must be ready.
  if (c.mode != MotionMode::ready && !c.fallen) return homing::LB_WHILE_HOMING;
  if (c.controller == nullptr) return homing::LB_MODEL_MISSING;
  const auto names = c.controller->skill_names();
  // The index was chosen at the press, and a policy change may since have put another skill there,
  // so both range and name are checked again.
  if (c.skill >= names.size() || names[c.skill] != "stand_test") {
    return "LB 起身模型未加载或已更换，请重新按键";
  }
  // A limp robot is let through without confirmed torque; in any other mode an unknown state is
  // refused just like torque off.
  if (c.mode != MotionMode::limp && c.torque != std::optional(true)) {
    return "关节上力状态未确认，不能启动 LB 起身";
  }
  return std::nullopt;
}

void refuse_rise_up(SharedState& shared, const std::string& reason) {
  shared.policy_start_refusal.emplace(reason);
  zorl::log::warn(zorl::log::daemon_target, "LB recovery refused", {{"reason", reason}});
}

namespace rise_up_detail {

bool claim(Intents& intents, const MotionRequest& press) {
  if (intents.request_seq.load() != press.seq) return false;
  const std::uint64_t claimed = (press.state & POLICY_ENABLED_BIT) ? press.state : press.state + 3;
  // The update returns the word it found. If that is not the word of the press, nothing was
  // changed and the claim fails.
  const std::uint64_t before =
      intents.state.fetch_update([&](std::uint64_t w) { return w == press.state ? claimed : w; });
  if (before != press.state) return false;
  if (intents.request_seq.load() == press.seq) return true;
  // Overtaken between the two reads: put the word back as it was.
  intents.state.fetch_update([&](std::uint64_t w) { return w == claimed ? press.state : w; });
  return false;
}

}  // namespace rise_up_detail
}  // namespace gaitd::control
