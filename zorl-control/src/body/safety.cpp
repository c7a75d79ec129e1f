/*
 * Judges falls from the IMU's gravity vector in two ways: a debounced verdict that the body has
 * fallen, and a prediction that it is about to. Both keep their state in a struct owned by the
 * caller and add up the dt handed to them, so they must be called once per tick with the time
 * since the last. Mouth target scaling, torque logging and a gravity length helper stand beside
 * them.
 */
#include "zorl_control/body/safety.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "zorl/log.hpp"

namespace zorl_control::safety {
namespace {

constexpr std::string_view kTarget = "zorl_control::safety";

zorl::Duration from_ms(std::uint64_t ms) {
  const auto whole = std::chrono::seconds(ms / 1000);
  return whole + std::chrono::milliseconds(ms % 1000);
}

// Comparing with max() - b avoids the overflow that a + b could cause; b must not be negative.
zorl::Duration saturating_add(zorl::Duration a, zorl::Duration b) {
  return a > zorl::Duration::max() - b ? zorl::Duration::max() : a + b;
}

double seconds(zorl::Duration d) {
  return std::chrono::duration<double>(d).count();
}

constexpr double degrees(double deg) {
  return deg * std::numbers::pi / 180.0;
}

}  // namespace

FallVerdict::FallVerdict(double threshold_z, std::uint64_t debounce_ms)
    : threshold(threshold_z), debounce(from_ms(debounce_ms)) {}

void update_fall_verdict(FallVerdict& verdict, bool imu_ready, const io::ImuFrame& imu,
                         zorl::Duration dt) {
  // Without a ready IMU the verdict and the accumulated time stay frozen.
  if (!imu_ready) return;
  const double gz = imu.gravity[2];
  const bool was_fallen = verdict.fallen;
  if (gz > verdict.threshold) {
    verdict.accumulated = saturating_add(verdict.accumulated, dt);
    // Returning here keeps the old verdict while time adds up: with a 200 ms debounce and 50 ms
    // ticks, the fourth tick above the threshold sets it. A single tick at or below it clears both
    // at once.
    if (verdict.accumulated < verdict.debounce) return;
    verdict.fallen = true;
  } else {
    // A non-finite z lands here too: it is no evidence of a fall.
    verdict.accumulated = zorl::Duration::zero();
    verdict.fallen = false;
  }
  if (verdict.fallen == was_fallen) return;
  zorl::log::warn(kTarget, "the fall verdict changed",
                  {{"fallen", verdict.fallen}, {"gravity_z", gz}});
}

LimpFallPredictor::LimpFallPredictor(double tilt, double predict, std::uint64_t lookahead_ms,
                                     std::uint64_t debounce_ms)
    : tilt_z(tilt),
      predict_z(predict),
      lookahead(from_ms(lookahead_ms)),
      debounce(from_ms(debounce_ms)) {}

// Returns true once per episode, on the tick where the debounce is met. Any failed condition
// clears the time and allows the next firing.
bool predict_fall(LimpFallPredictor& predictor, const io::ImuFrame& imu, zorl::Duration dt) {
  const auto rearm = [&predictor] {
    predictor.accumulated = zorl::Duration::zero();
    predictor.fired = false;
    return false;
  };
  const double gz = imu.gravity[2];
  // Written as a negated comparison so that NaN also rearms; the two tests below do the same.
  if (!(gz > predictor.tilt_z)) return rearm();
  // z of (angular rate × gravity): gravity z in the trunk frame changes at -r.
  const double r = imu.gyro[0] * imu.gravity[1] - imu.gyro[1] * imu.gravity[0];
  if (!(r < 0.0)) return rearm();
  // Linear extrapolation: gravity z of -0.5 with r = -2 per second and a lookahead of 0.3 s
  // predicts 0.1.
  const double predicted = gz - r * seconds(predictor.lookahead);
  if (!(predicted > predictor.predict_z)) return rearm();
  predictor.accumulated = saturating_add(predictor.accumulated, dt);
  if (predictor.accumulated < predictor.debounce) return false;
  if (predictor.fired) return false;
  predictor.fired = true;
  return true;
}

void log_torque_switch(bool on) {
  zorl::log::warn(kTarget, "torque", {{"on", on}});
}

double mouth_target_from_opening(double opening) {
  constexpr double closed = degrees(-5.0);
  if (!std::isfinite(opening)) return closed;
  // Spans -5 to 30 degrees, returned in radians; an opening of 0.5 gives 12.5 degrees.
  return closed + degrees(35.0) * std::clamp(opening, 0.0, 1.0);
}

}  // namespace zorl_control::safety

namespace zorl_control::imu {

double gravity_norm(const io::ImuFrame& imu) {
  const auto& g = imu.gravity;
  return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
}

}  // namespace zorl_control::imu
