#include "gaitd/sound/timbre.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "gaitd/sound/rng.hpp"

namespace gaitd::sound {
namespace {

// Middle register twice as likely as the low or the high one.
constexpr std::array<double, 4> REGISTERS = {-1.0, 0.0, 0.0, 1.0};

}  // namespace

Timbre Timbre::from_seed(std::uint32_t seed) {
  rng::Rng r = rng::Rng::from_seed(seed);
  Timbre t;
  const double register_step = r.choose<double>(REGISTERS);
  t.register_shift = register_step + r.range(-0.4, 0.4);
  t.base_hz = std::clamp(r.range(160, 380) * std::pow(2.0, 0.45 * t.register_shift), 110.0, 620.0);
  t.theremin_span = r.range(0.4, 1.2);
  t.aux1 = r.range(-1, 1);
  t.brightness = r.range(0.05, 0.55);
  t.tilt = r.range(1.4, 2.8);
  t.low_boost = r.range(0.1, 1.0);
  t.even_odd = r.range(-1, 1);
  t.formant_harmonic = 1 + static_cast<std::int64_t>(5.0 * r.next_f64());
  t.formant_gain = r.range(0, 1.4);
  t.vibrato_hz = r.range(3.5, 9.5);
  t.vibrato_semitones = r.range(0, 0.7);
  t.jitter_semitones = r.range(0.03, 0.35);
  t.breath = r.range(0, 0.3);
  t.rough_depth = r.range(0.2, 1.0);
  t.rough_hz = r.range(18, 55);
  t.rough_amount = r.range(0.15, 0.7);
  t.aux2 = r.range(7, 18);
  t.aux3 = r.range(0, 1.4);
  t.aux4 = r.range(0, 1);
  t.aux5 = r.range(0.82, 1.22);
  t.seed = seed;
  return t;
}

}  // namespace gaitd::sound
