/*
 * Derives a whole timbre from one 32-bit seed, drawing the fields from a single generator in a
 * fixed order. The two tables hold the draws before and after the formant harmonic; adding,
 * removing or moving an entry changes what existing seeds give for the fields that follow.
 */
#include "gaitd/sound/timbre.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "gaitd/sound/rng.hpp"

namespace gaitd::sound {
namespace {

// Middle register twice as likely as the low or the high one.
constexpr std::array<double, 4> REGISTERS = {-1.0, 0.0, 0.0, 1.0};

// One range draw into one field.
struct Draw {
  double Timbre::*field;
  double lo, hi;
};

// In the order of the draws, around the formant harmonic.
constexpr std::array<Draw, 6> BEFORE_FORMANT = {{
    {&Timbre::theremin_span, 0.4, 1.2},
    {&Timbre::aux1, -1, 1},
    {&Timbre::brightness, 0.05, 0.55},
    {&Timbre::tilt, 1.4, 2.8},
    {&Timbre::low_boost, 0.1, 1.0},
    {&Timbre::even_odd, -1, 1},
}};
constexpr std::array<Draw, 12> AFTER_FORMANT = {{
    {&Timbre::formant_gain, 0, 1.4},
    {&Timbre::vibrato_hz, 3.5, 9.5},
    {&Timbre::vibrato_semitones, 0, 0.7},
    {&Timbre::jitter_semitones, 0.03, 0.35},
    {&Timbre::breath, 0, 0.3},
    {&Timbre::rough_depth, 0.2, 1.0},
    {&Timbre::rough_hz, 18, 55},
    {&Timbre::rough_amount, 0.15, 0.7},
    {&Timbre::aux2, 7, 18},
    {&Timbre::aux3, 0, 1.4},
    {&Timbre::aux4, 0, 1},
    {&Timbre::aux5, 0.82, 1.22},
}};

}  // namespace

Timbre Timbre::from_seed(std::uint32_t seed) {
  rng::Rng r = rng::Rng::from_seed(seed);
  Timbre t;
  const double register_step = r.choose<double>(REGISTERS);
  t.register_shift = register_step + r.range(-0.4, 0.4);
  // A shift of 1 multiplies the draw by 2^0.45, about 1.37, so 300 Hz becomes about 410 Hz.
  t.base_hz = std::clamp(r.range(160, 380) * std::pow(2.0, 0.45 * t.register_shift), 110.0, 620.0);
  for (const Draw& d : BEFORE_FORMANT) t.*d.field = r.range(d.lo, d.hi);
  // next_f64 stays below 1, so the cast gives 0 to 4 and the harmonic is 1 to 5.
  t.formant_harmonic = 1 + static_cast<std::int64_t>(5.0 * r.next_f64());
  for (const Draw& d : AFTER_FORMANT) t.*d.field = r.range(d.lo, d.hi);
  t.seed = seed;
  return t;
}

}  // namespace gaitd::sound
