#pragma once
// The policy start check of the native bus: once per enable episode, the
// loop's latest hold-readiness check must say the robot stands at Home and
// upright, on fresh feedback, with the IMU ready and torque confirmed.
//
// Control thread only; the loop owns one and feeds it every tick.
#include <cstdint>
#include <optional>
#include <string>

#include "gaitd/seam/hold_readiness.hpp"
#include "zorl_control/body/io.hpp"

namespace gaitd::control {

// The four readiness bits of one tick. Without a status word only the first
// can be set.
std::uint32_t readiness_bits(bool driving_allowed,
                             const std::optional<zorl_control::io::BodyStatus>& status,
                             bool body_imu_converged);

struct StartCheckTick {
  zorl::Instant now;
  // None on a coasting or failed tick.
  const zorl_control::io::SensorFrame* fresh_sample = nullptr;
  std::uint32_t bits = 0;
  bool policy_enabled = false;
  std::uint64_t generation = 0;
  bool manual_recovery = false;
};

class StartCheck {
 public:
  // Checks readiness; returns the refusal text when this tick refuses the
  // start. The caller clears the enable and publishes the text.
  std::optional<std::string> run(const StartCheckTick& tick);
  // This tick's readiness, for the shared state.
  const HoldReadiness& readiness() const { return readiness_; }

 private:
  HoldStreak streak_;
  HoldReadiness readiness_;
  bool done_ = false;
  std::optional<std::uint64_t> generation_;
};

}  // namespace gaitd::control
