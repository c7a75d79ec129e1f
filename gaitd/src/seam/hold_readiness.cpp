/*
 * Decides whether the robot is at Home and upright steadily enough to enter hold, and words the
 * refusal when it is not. check_hold_ready() judges one sensor frame and needs three passes in a
 * row, counted in the caller's HoldStreak, before it reports ready. The result carries its check
 * time; check_hold() and check_lb_standup() read it later against the current time and refuse once
 * it is older than HOLD_STREAK_GAP.
 */
#include "gaitd/seam/hold_readiness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace gaitd::control {

namespace {

constexpr double DEG_PER_RAD = 57.29577951308232;
constexpr std::size_t MOUTH = 9;

// Some of these texts spell out limits (5°, 10°, 3 frames). They are plain strings, so a change to
// the limits in the checks must be repeated here.
constexpr const char* NOT_HOMED = "尚未完成回 HOME，或正在卸力 / 关机";
constexpr const char* FEEDBACK_INCOMPLETE = "舵机反馈不完整或不新鲜";
constexpr const char* IMU_NOT_READY = "IMU 安装方向未确认或姿态尚未就绪";
constexpr const char* TORQUE_UNCONFIRMED = "尚未确认所有关节已上力";
constexpr const char* NOT_AT_HOME = "关节实际位置尚未到 HOME（允许误差 5°）";
constexpr const char* NOT_UPRIGHT = "机身未直立（倾斜超过 10° 或 IMU 无效）";
constexpr const char* READY_TEXT = "实际 HOME 且机身直立";
constexpr const char* CONFIRMING = "正在确认实际 HOME 和直立姿态（连续 3 帧）";
constexpr const char* OUTDATED = "不能进入保持：HOME / IMU 反馈已过期，请回 HOME 后重新按键";

template <std::size_t N>
bool all_finite(const std::array<double, N>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The largest joint deviation from Home in degrees, the mouth left out; none
// when a value is not finite.
std::optional<double> home_error_deg(const zorl_control::io::Joints& positions,
                                     const zorl_control::io::Joints& home) {
  double worst = 0.0;
  for (std::size_t j = 0; j < positions.size(); ++j) {
    if (j == MOUTH) continue;
    const double error = std::abs(positions[j] - home[j]) * DEG_PER_RAD;
    // std::max(worst, NaN) returns worst, so without this check a NaN joint would pass as no
    // deviation.
    if (!std::isfinite(error)) return std::nullopt;
    worst = std::max(worst, error);
  }
  return worst;
}

// Upright means gravity along -z: {0, 0, -1} gives 0 degrees and {1, 0, 0} gives 90. A vector
// whose length is not between 0.5 and 1.5 yields no tilt. The clamp keeps rounding from pushing
// the argument outside the domain of acos.
std::optional<double> tilt_deg(const std::array<double, 3>& g) {
  const double n = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  if (!std::isfinite(n) || !(n > 0.5 && n < 1.5)) return std::nullopt;
  return std::acos(std::clamp(-g[2] / n, -1.0, 1.0)) * DEG_PER_RAD;
}

}  // namespace

namespace sample {

bool is_usable(const zorl_control::io::SensorFrame* sample, bool a, bool b) {
  if (!a || !b || sample == nullptr) return false;
  if (!all_finite(sample->positions) || !all_finite(sample->velocities) ||
      !all_finite(sample->imu.gyro)) {
    return false;
  }
  const auto& g = sample->imu.gravity;
  const double squared = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
  // The squared form of the 0.5 to 1.5 length limits in tilt_deg(); NaN fails it too.
  return squared > 0.25 && squared < 2.25;
}

}  // namespace sample

namespace homing {

HoldReadiness check_hold_ready(HoldStreak& streak, zorl::Instant now,
                               const zorl_control::io::SensorFrame* sample,
                               const zorl_control::io::Joints& home, std::uint32_t bits) {
  HoldReadiness out;
  check_hold_ready(out, streak, now, sample, home, bits);
  return out;
}

void check_hold_ready(HoldReadiness& out, HoldStreak& streak, zorl::Instant now,
                      const zorl_control::io::SensorFrame* sample,
                      const zorl_control::io::Joints& home, std::uint32_t bits) {
  // The string is carried across the reset so that a reused result can keep its buffer; each path
  // below then overwrites the text.
  std::string reason = std::move(out.reason);
  out = HoldReadiness{};
  out.reason = std::move(reason);
  out.checked_at = now;
  const bool driving_allowed = (bits & READY_DRIVING_ALLOWED) != 0;
  const bool joints_fresh = (bits & READY_JOINTS_FRESH) != 0;
  const bool imu_ready = (bits & READY_IMU) != 0;
  const bool torque_on = (bits & READY_TORQUE_MASK) != 0;
  // Does not depend on Home, driving or torque, so check_lb_standup() can accept a fallen robot
  // that hold refuses.
  out.usable = sample::is_usable(sample, joints_fresh, imu_ready);
  if (sample == nullptr) {
    out.reason = driving_allowed ? FEEDBACK_INCOMPLETE : NOT_HOMED;
    streak = {};
    return;
  }
  if (auto error = home_error_deg(sample->positions, home)) {
    out.home_error_valid = true;
    out.home_error_deg = *error;
  }
  if (auto tilt = tilt_deg(sample->imu.gravity)) {
    out.tilt_valid = true;
    out.tilt_deg = *tilt;
  }
  // The first failed gate gives the reason, so a robot that is both away from Home and tilted is
  // reported as not at Home.
  const char* failure = nullptr;
  if (!driving_allowed) {
    failure = NOT_HOMED;
  } else if (!joints_fresh) {
    failure = FEEDBACK_INCOMPLETE;
  } else if (!imu_ready) {
    failure = IMU_NOT_READY;
  } else if (!torque_on) {
    failure = TORQUE_UNCONFIRMED;
  } else if (!out.home_error_valid || out.home_error_deg > HOME_TOLERANCE_DEG) {
    failure = NOT_AT_HOME;
  } else if (!out.tilt_valid || out.tilt_deg > TILT_LIMIT_DEG) {
    failure = NOT_UPRIGHT;
  }
  if (failure != nullptr) {
    out.reason = failure;
    streak = {};
    return;
  }
  // Passing checks count 1, 2, 3 and then stay at 3; ready comes with the third. A gap longer than
  // HOLD_STREAK_GAP restarts the count at 1, and a failure above clears it.
  const bool continues = streak.last_check && now - *streak.last_check <= HOLD_STREAK_GAP;
  streak.count = continues ? static_cast<std::uint8_t>(std::min(streak.count + 1, 3)) : 1;
  streak.last_check = now;
  out.consecutive = streak.count;
  out.ready = streak.count == 3;
  out.reason = out.ready ? READY_TEXT : CONFIRMING;
}

bool is_fresh(const HoldReadiness& readiness, zorl::Instant now) {
  return now - readiness.checked_at <= HOLD_STREAK_GAP;
}

std::optional<std::string> hold_refusal(const HoldReadiness& readiness, zorl::Instant now) {
  // Age is tested before ready, so an outdated ready result still refuses. nullopt means that hold
  // is allowed.
  if (!is_fresh(readiness, now)) return std::string(OUTDATED);
  if (readiness.ready) return std::nullopt;
  return fmt::format("不能进入保持：{}；请回 HOME、扶正后重新按键", readiness.reason);
}

std::optional<std::string> check_hold(const HoldReadiness* readiness, zorl::Instant now) {
  if (readiness == nullptr) {
    return std::string("不能进入保持：尚未确认实际 HOME 和直立姿态，请先回 HOME");
  }
  return hold_refusal(*readiness, now);
}

std::optional<std::string> check_lb_standup(const HoldReadiness* readiness, zorl::Instant now,
                                            bool fallen, bool homed) {
  if (readiness == nullptr) return std::string("LB 起身正在等待新鲜关节反馈和就绪 IMU");
  if (!is_fresh(*readiness, now) || !readiness->usable) {
    return std::string("LB 起身需要新鲜、完整的关节反馈和已确认方向的就绪 IMU，请恢复后重新按键");
  }
  if (!fallen && !homed) return std::string(LB_WHILE_HOMING);
  return std::nullopt;
}

}  // namespace homing
}  // namespace gaitd::control
