#pragma once
// Safety and actuation rules that every build of the control loop shares: the
// torque switch with its log event, the debounced fall verdict, the limp-fall
// predictor, the length of the gravity vector and the mouth joint's target.
//
// Debounces count the loop's nominal tick period (`dt`), not measured time,
// so a late tick never shortens or stretches a judgement. Events are logged
// under "zorl_control::safety". Only the control thread uses a verdict or a
// predictor; the functions keep no other state.
#include <cstdint>

#include "zorl/clock.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::safety {

// Fallen once gravity z has stayed above the threshold for the debounce time.
struct FallVerdict {
  FallVerdict(double threshold, std::uint64_t debounce_ms);

  double threshold;
  zorl::Duration debounce;
  zorl::Duration accumulated{};
  bool fallen = false;
};

// Judges one tick. While the body's IMU-ready test fails nothing changes. Logs
// WARN "the fall verdict changed" {fallen, gravity_z} when the verdict flips.
void update_fall_verdict(FallVerdict& verdict, bool imu_ready, const io::ImuFrame& imu,
                         zorl::Duration dt);

// Foresees a fall from the tilt and the rate at which it grows, once per
// episode; the loop then goes limp to land soft.
struct LimpFallPredictor {
  LimpFallPredictor(double tilt_z, double predict_z, std::uint64_t lookahead_ms,
                    std::uint64_t debounce_ms);

  zorl::Duration accumulated{};
  double tilt_z;
  double predict_z;
  zorl::Duration lookahead;
  zorl::Duration debounce;
  bool fired = false;
};

// True on the one tick that starts a predicted limp fall. The predictor
// re-arms on the first tick on which the tilt, the falling rotation or the
// foreseen tilt is no longer there.
bool predict_fall(LimpFallPredictor& predictor, const io::ImuFrame& imu, zorl::Duration dt);

// Logs WARN "torque" {on}; written before the attempt, so a failed switch
// still shows.
void log_torque_switch(bool on);

// Every torque switch of the control thread goes through here, the one before
// power-off included. The body's result comes back unchanged.
template <io::RobotIo Body>
io::BusResult<void> switch_torque(Body& body, bool on) {
  log_torque_switch(on);
  return body.set_torque(on);
}

// The mouth joint's target in radians for an opening of 0 (closed, -5°) to 1
// (wide open, +30°); clamped, and closed for an opening that is not finite.
double mouth_target_from_opening(double opening);

}  // namespace zorl_control::safety

namespace zorl_control::imu {

// The length of the gravity vector; near 1 g for a usable sample.
double gravity_norm(const io::ImuFrame& imu);

}  // namespace zorl_control::imu
