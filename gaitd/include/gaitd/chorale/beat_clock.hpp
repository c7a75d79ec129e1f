#pragma once
// A follower's view of the conductor's beat: beacons carry only the beat's
// low byte, so the clock unwraps it against the last beat taken, drops
// observations that stray from the fitted line, and fits the time of beat 0
// as the mean residual of the newest 24 observations. The tempo is the
// owner's; the clock only estimates when beat 0 fell.
//
// A value owned by one thread (the chorale on the control thread). Cannot fail.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace gaitd::chorale {

class BeatClock {
 public:
  static constexpr std::size_t MAX_SAMPLES = 24;

  explicit BeatClock(double period) : period_(period) {}

  // `time` in seconds on the owner's clock.
  void observe(std::uint8_t beat_byte, double time);

  // Time of beat n is offset() + n × period().
  std::optional<double> offset() const { return offset_; }
  std::optional<double> last_beat() const { return last_beat_; }
  double period() const { return period_; }
  // (beat, time), oldest first.
  const std::deque<std::pair<double, double>>& samples() const { return samples_; }

 private:
  double period_;
  std::optional<double> last_beat_;
  std::optional<double> offset_;
  std::deque<std::pair<double, double>> samples_;
};

}  // namespace gaitd::chorale
