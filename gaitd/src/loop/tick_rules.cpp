/*
 * Small safety rules for the control tick: what to do after a failed bus read, when a velocity
 * intent is too old, and which joint targets may go out. The guards keep counters between calls,
 * which decide both the verdict and how often a warning is logged. The battery and leg helpers at
 * the end keep no state.
 */
#include "gaitd/loop/tick_rules.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

#include "zorl/log.hpp"

namespace gaitd::control {

namespace {
constexpr auto BUS_WARNING_INTERVAL = std::chrono::seconds(60);
constexpr std::uint32_t MAX_REUSE = 3;
constexpr std::uint64_t WARN_EVERY = 50;
constexpr std::array<std::size_t, 10> LEG_JOINTS = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14};

// Logs trips 1, 50, 100 and so on, so a fault that lasts many ticks does not flood the log.
bool first_or_every_50th(std::uint64_t trips) {
  return trips == 1 || trips % WARN_EVERY == 0;
}
}  // namespace

std::string_view sample_word_text(SampleWord word) {
  switch (word) {
    case SampleWord::fresh:
      return "fresh";
    case SampleWord::coasting:
      return "coasting";
    case SampleWord::holding:
      return "holding";
  }
  return "holding";
}

void ReadCoaster::good(const zorl_control::io::SensorFrame& frame) {
  last_good_ = frame;
  // Only the reuse budget is restored; the warning time and suppressed count stay, so a bus that
  // flickers is still thinned.
  reused_ = 0;
}

SampleWord ReadCoaster::failed(std::string_view error, std::uint64_t consecutive,
                               zorl::Instant now) {
  ++failures_since_stats;
  // The first failure is logged, then each tenth in a row, or one that comes 60 seconds after the
  // last warning.
  const bool thinned =
      last_warning_ && consecutive % 10 != 0 && now - *last_warning_ < BUS_WARNING_INTERVAL;
  if (thinned) {
    ++suppressed_;
  } else {
    zorl::log::warn(zorl::log::daemon_target, "bus read failed",
                    {{"error", error}, {"consecutive", consecutive}, {"also", suppressed_}});
    suppressed_ = 0;
    last_warning_ = now;
  }
  // After a good frame, three failures in a row give coasting and the fourth holding. With no good
  // frame yet, the answer is holding at once.
  if (last_good_ && reused_ < MAX_REUSE) {
    ++reused_;
    return SampleWord::coasting;
  }
  return SampleWord::holding;
}

bool Deadman::stale(zorl::Duration age, bool given) {
  // An age equal to the limit still counts as fresh.
  if (given && age <= limit_) {
    trips_ = 0;
    ever_fresh_ = true;
    return false;
  }
  ++trips_;
  // Before the first fresh intent the answer is still stale, but silent, since nothing has been
  // lost yet.
  if (ever_fresh_ && first_or_every_50th(trips_)) {
    zorl::log::warn(
        "zorl_control::safety", "intents went stale — the velocity command is zeroed",
        {{"intent_age_ms", std::chrono::duration_cast<std::chrono::milliseconds>(age).count()},
         {"deadman_ms", std::chrono::duration_cast<std::chrono::milliseconds>(limit_).count()},
         {"tripped", trips_}});
  }
  return true;
}

TargetTrip TargetGuard::apply(zorl_control::io::Joints& targets,
                              const zorl_control::io::Joints& hold,
                              const zorl_control::io::StaleJoints& stale) {
  bool finite = true;
  for (double t : targets) finite = finite && std::isfinite(t);
  if (!finite) {
    ++not_finite_trips_;
    if (first_or_every_50th(not_finite_trips_)) {
      zorl::log::warn("zorl_control::safety",
                      "targets refused: not finite — holding the pose the robot is already in",
                      {{"tripped", not_finite_trips_}});
    }
    // One bad value rejects the whole set, so the joints never mix a new pose with the held one.
    targets = hold;
    return TargetTrip::not_finite;
  }
  not_finite_trips_ = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // Replaced before the clamp, so these values are held to the travel limits too.
    if (stale[i]) targets[i] = *stale[i];
  }
  std::size_t clamped = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const double limited = std::clamp(targets[i], -std::numbers::pi, std::numbers::pi);
    if (limited != targets[i]) {
      // Keeps the lowest clamped index for the log: with joints 4 and 7 out of range, first is 4
      // and clamped is 2.
      if (clamped++ == 0) first = i;
      targets[i] = limited;
    }
  }
  if (clamped == 0) {
    clamp_trips_ = 0;
    return TargetTrip::none;
  }
  ++clamp_trips_;
  if (first_or_every_50th(clamp_trips_)) {
    zorl::log::warn("zorl_control::safety", "joint targets clamped to the actuator's travel",
                    {{"joints", clamped}, {"first_joint", first}, {"tripped", clamp_trips_}});
  }
  return TargetTrip::joint_range;
}

double smooth_battery(double smoothed, double volts) {
  // Zero means no reading yet, so the first one is taken whole. After 48.0, a reading of 47.0
  // gives 47.9.
  return smoothed > 0.0 ? 0.1 * volts + 0.9 * smoothed : volts;
}

double leg_deviation(const zorl_control::io::Joints& pose, const zorl_control::io::Joints& home) {
  double sum = 0.0;
  for (std::size_t i : LEG_JOINTS) sum += std::abs(pose[i] - home[i]);
  // A mean over the ten leg joints: one of them off by 0.5 gives 0.05.
  return sum / static_cast<double>(LEG_JOINTS.size());
}

}  // namespace gaitd::control
