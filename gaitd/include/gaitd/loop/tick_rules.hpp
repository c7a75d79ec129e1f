#pragma once
// The sensing and target rules of one control tick, each with the counters
// that thin its warnings. Plain state owned by the control loop; control
// thread only. None of them allocates.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zorl/clock.hpp"
#include "zorl_control/body/io.hpp"

namespace gaitd::control {

enum class SampleWord : std::uint8_t { fresh, coasting, holding };
std::string_view sample_word_text(SampleWord word);

// Failed reads: the last good sample carries up to three ticks, then none.
// Logs WARN "bus read failed" {error, consecutive, also} on the first
// failure, every 10th in a row, or 60 s after the last written warning.
class ReadCoaster {
 public:
  void good(const zorl_control::io::SensorFrame& frame);
  // `consecutive` is the shared counter after this failure.
  SampleWord failed(std::string_view error, std::uint64_t consecutive, zorl::Instant now);

  const std::optional<zorl_control::io::SensorFrame>& last_good() const { return last_good_; }
  std::uint64_t failures_since_stats = 0;

 private:
  std::optional<zorl_control::io::SensorFrame> last_good_;
  std::uint32_t reused_ = 0;
  std::uint64_t suppressed_ = 0;
  std::optional<zorl::Instant> last_warning_;
};

// A velocity intent older than the deadman is zeroed; one exactly that old
// is used. Logs WARN "intents went stale — the velocity command is zeroed"
// on the first and every 50th stale tick, once a velocity was ever fresh.
// Before the first velocity intent every tick is stale and nothing is logged.
class Deadman {
 public:
  explicit Deadman(zorl::Duration limit) : limit_(limit) {}
  // True when the intent is stale.
  bool stale(zorl::Duration age, bool given = true);

 private:
  zorl::Duration limit_;
  std::uint64_t trips_ = 0;
  bool ever_fresh_ = false;
};

enum class TargetTrip : std::uint8_t { none, joint_range, not_finite };

// Stale joints keep their held value, a target that is not finite makes the
// hold pose go out instead, and the rest is clamped to [-π, π]. Warnings
// (first and every 50th in a row) go to "zorl_control::safety".
class TargetGuard {
 public:
  // Rewrites `targets` in place into what is written.
  TargetTrip apply(zorl_control::io::Joints& targets, const zorl_control::io::Joints& hold,
                   const zorl_control::io::StaleJoints& stale);

 private:
  std::uint64_t not_finite_trips_ = 0;
  std::uint64_t clamp_trips_ = 0;
};

// The command filters: f ← f + alpha·(v − f) per component; a component whose
// request is not finite keeps its filtered value.
template <std::size_t N>
void filter_towards(std::array<double, N>& filtered, const std::array<double, N>& request,
                    double alpha) {
  for (std::size_t i = 0; i < N; ++i) {
    if (std::isfinite(request[i])) filtered[i] += alpha * (request[i] - filtered[i]);
  }
}

// b ← 0.1·v + 0.9·b, or b ← v while b is not above 0.
double smooth_battery(double smoothed, double volts);

// Mean |pose − home| over the ten leg joints.
double leg_deviation(const zorl_control::io::Joints& pose, const zorl_control::io::Joints& home);
inline constexpr double SEATED_DEVIATION_RAD = 0.3;

}  // namespace gaitd::control
