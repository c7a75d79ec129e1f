#pragma once
// One robot's voice: the parameters its singing voice is made of, all drawn
// from its 32-bit voice seed, so that the same seed gives the same voice on
// every robot. Built once when the sound player learns the seed, then copied
// by value into every voice that sings with it. Pure; any thread.
#include <cstdint>

namespace gaitd::sound {

// Fields in the record's fixed order, with the ranges of their draws.
struct Timbre {
  double base_hz = 0.0;               // fundamental, 110..620 Hz
  double register_shift = 0.0;        // -1.4..1.4; only enters base_hz
  double theremin_span = 0.0;         // 0.4..1.2: top of the theremin range
  double aux1 = 0.0;                  // -1..1
  double brightness = 0.0;            // 0.05..0.55: weight of the high-harmonic lift
  double tilt = 0.0;                  // 1.4..2.8: spectral tilt exponent
  double low_boost = 0.0;             // 0.1..1.0: lift of harmonics 2 and 3
  double even_odd = 0.0;              // -1..1: even against odd harmonics
  std::int64_t formant_harmonic = 1;  // 1..5
  double formant_gain = 0.0;          // 0..1.4
  double vibrato_hz = 0.0;            // 3.5..9.5
  double vibrato_semitones = 0.0;     // 0..0.7
  double jitter_semitones = 0.0;      // 0.03..0.35: depth of the random pitch drift
  double breath = 0.0;                // 0..0.3
  double rough_depth = 0.0;           // 0.2..1.0
  double rough_hz = 0.0;              // 18..55
  double rough_amount = 0.0;          // 0.15..0.7
  // Drawn in their places to keep the order; nothing reads them.
  double aux2 = 0.0;       // 7..18
  double aux3 = 0.0;       // 0..1.4
  double aux4 = 0.0;       // 0..1
  double aux5 = 0.0;       // 0.82..1.22
  std::uint32_t seed = 0;  // seeds the generators of each use of the voice

  // Exactly 22 draws of one generator seeded with `seed`.
  static Timbre from_seed(std::uint32_t seed);

  bool operator==(const Timbre&) const = default;
};

}  // namespace gaitd::sound
