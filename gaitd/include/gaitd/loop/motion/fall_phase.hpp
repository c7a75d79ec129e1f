#pragma once
// The limp fall: while the policy drives, a foreseen fall stops it and lets
// the joints go soft so the robot lands without fighting the fall; once the
// robot lies still, or after the longest limp, it is posed back to Home and
// handed back to the policy.
//
// Control thread only: the loop owns one and evaluates it once per tick,
// after the gamepad rise-up and before it chooses the targets. Never fails.
// Logs warnings under "gaitd".
#include <optional>
#include <variant>

#include "gaitd/loop/motion/policy_step.hpp"
#include "gaitd_params/safety.hpp"
#include "zorl/clock.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/body/safety.hpp"

namespace gaitd::control {

// What the phase needs to know of one tick.
struct FallPhaseTick {
  zorl::Instant now;
  zorl::Duration dt;
  // This tick's read; none when it failed.
  const io::SensorFrame* fresh = nullptr;
  // The last good sample; none before the first.
  const io::SensorFrame* last_good = nullptr;
  bool policy_drove_last_tick = false;
  bool fallen = false;
  bool policy_enabled = false;
  bool ready = false;  // the motion mode is Ready
  bool mode_switch_in_flight = false;
  bool powering_off = false;
  // A controller exists and runs no skill, scripted move, ground pick or
  // sit/stand transition.
  bool controller_idle = false;
  bool imu_converged = false;
};

enum class FallEvent { none, started, landed, abandoned, posed };

class FallPhase {
 public:
  explicit FallPhase(const gaitd_params::SafetyParams& safety);

  // Advances the phase by one tick. Abandoning makes the measured pose the
  // hold pose; posing done makes Home the hold pose, and the caller then
  // resets the models' recurrent states.
  FallEvent update(const FallPhaseTick& tick, io::Joints& hold);
  // Back to idle without a word: the rise-up took the robot.
  void reset();

  // Limp or posing, or the tick posing ended on: the policy waits.
  bool has_robot() const;
  // This tick's targets, gain and label while the phase has the robot.
  std::optional<Drive> drive(zorl::Instant now, const io::SensorFrame* last_good,
                             const io::Joints& hold) const;

 private:
  struct Idle {};
  struct Limp {
    zorl::Instant since;
    zorl::Duration still{};
  };
  struct Posing {
    zorl::Instant since;
    io::Joints landed{};
  };

  bool may_start(const FallPhaseTick& tick);
  void rearm();

  gaitd_params::SafetyParams settings_;
  zorl_control::safety::LimpFallPredictor predictor_;
  std::variant<Idle, Limp, Posing> phase_ = Idle{};
  bool handing_back_ = false;
};

}  // namespace gaitd::control
