#pragma once
// Whether the robot may enter the policy ("hold"): at Home within 5°, upright
// within 10°, on three good frames in a row, with the operator's texts.
//
// Pure functions over caller-owned state; the control loop feeds the check
// every tick and publishes the result, the API reads it to refuse an enable.
#include <cstdint>
#include <optional>
#include <string>

#include "zorl/clock.hpp"
#include "zorl_control/body/io.hpp"

namespace gaitd::control {

// Readiness bits, packed by the caller into one word.
inline constexpr std::uint32_t READY_DRIVING_ALLOWED = 1u << 0;  // homed, not limp or shutting down
inline constexpr std::uint32_t READY_JOINTS_FRESH = 1u << 8;     // feedback complete and fresh
inline constexpr std::uint32_t READY_IMU = 1u << 16;             // mount confirmed, attitude ready
inline constexpr std::uint32_t READY_TORQUE_MASK = 0xffu << 24;  // every joint under torque

inline constexpr double HOME_TOLERANCE_DEG = 5.0;
inline constexpr double TILT_LIMIT_DEG = 10.0;
// Good checks further apart than this do not make a streak.
inline constexpr zorl::Duration HOLD_STREAK_GAP = std::chrono::milliseconds(80);

// Consecutive good checks; starts empty.
struct HoldStreak {
  std::optional<zorl::Instant> last_check;
  std::uint8_t count = 0;
};

struct HoldReadiness {
  bool home_error_valid = false;
  double home_error_deg = 0.0;
  bool tilt_valid = false;
  double tilt_deg = 0.0;
  std::string reason;
  zorl::Instant checked_at{};
  double home_tolerance_deg = HOME_TOLERANCE_DEG;
  double tilt_limit_deg = TILT_LIMIT_DEG;
  std::uint8_t consecutive = 0;
  bool usable = false;
  bool ready = false;
};

namespace sample {

// Both flags, a sample, finite positions, velocities and gyro, and a gravity
// whose squared length lies strictly between 0.25 and 2.25.
bool is_usable(const zorl_control::io::SensorFrame* sample, bool a, bool b);

}  // namespace sample

namespace homing {

HoldReadiness check_hold_ready(HoldStreak& streak, zorl::Instant now,
                               const zorl_control::io::SensorFrame* sample,
                               const zorl_control::io::Joints& home, std::uint32_t bits);
// The same check written over `out`, whose reason text keeps its room: the
// control tick's form, which allocates nothing once `out` has held a reason.
void check_hold_ready(HoldReadiness& out, HoldStreak& streak, zorl::Instant now,
                      const zorl_control::io::SensorFrame* sample,
                      const zorl_control::io::Joints& home, std::uint32_t bits);

// The LB stand-up's refusals that the API and the loop both give.
inline constexpr const char* LB_WHILE_HOMING = "卸力或回 HOME 途中，仅确认倒地后可按 LB 起身";
inline constexpr const char* LB_MODEL_MISSING = "LB 起身模型未加载";

// A check at most 80 ms old; a stamp in the future counts as fresh.
bool is_fresh(const HoldReadiness& readiness, zorl::Instant now);

// None when hold may start; else the operator's text. A check older than
// 80 ms is out of date whatever it said.
std::optional<std::string> hold_refusal(const HoldReadiness& readiness, zorl::Instant now);

// The API's side, over the loop's latest published check (none yet: null).
// None when hold may start; no check published yet refuses.
std::optional<std::string> check_hold(const HoldReadiness* readiness, zorl::Instant now);
// None when the LB stand-up may start: a fresh check whose sample was
// usable, and the robot either fallen or at Home.
std::optional<std::string> check_lb_standup(const HoldReadiness* readiness, zorl::Instant now,
                                            bool fallen, bool homed);

}  // namespace homing
}  // namespace gaitd::control
