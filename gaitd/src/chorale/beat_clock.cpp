/*
 * Fits a line of fixed period through beats heard as wrapping bytes, averaging the offset over the
 * recent samples.
 */
#include "gaitd/chorale/beat_clock.hpp"

#include <cmath>

namespace gaitd::chorale {
namespace {

constexpr double WRAP = 256.0;
constexpr double HALF_WRAP = 128.0;
constexpr double OUTLIER_S = 0.2;
// Too few observations to trust the line against which outliers are judged.
constexpr std::size_t TRUSTED_SAMPLES = 4;

}  // namespace

void BeatClock::observe(std::uint8_t beat_byte, double time) {
  double beat = beat_byte;
  if (last_beat_) {
    // Picks the full beat nearest the last one: after 254, byte 1 first gives 1, which is below
    // 126, and so becomes 257.
    beat = std::floor(*last_beat_ / WRAP) * WRAP + beat_byte;
    while (beat < *last_beat_ - HALF_WRAP) beat += WRAP;
    while (beat > *last_beat_ + HALF_WRAP) beat -= WRAP;
  }
  if (offset_ && samples_.size() >= TRUSTED_SAMPLES &&
      std::abs(time - (*offset_ + beat * period_)) > OUTLIER_S) {
    return;
  }
  samples_.emplace_back(beat, time);
  if (samples_.size() > MAX_SAMPLES) samples_.pop_front();
  last_beat_ = beat;
  double sum = 0.0;
  for (const auto& [b, t] : samples_) sum += t - period_ * b;
  offset_ = sum / static_cast<double>(samples_.size());
}

}  // namespace gaitd::chorale
