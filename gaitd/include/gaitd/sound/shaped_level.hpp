#pragma once
// The theremin's pitch curve over a robot's voice. Pure; any thread.
#include "gaitd/sound/timbre.hpp"

namespace gaitd::sound {

// The note in Hz for the pitch control x (clamped to 0..1): 0.85·base_hz at
// 0 up to base_hz·(1.6 + 0.5·theremin_span) at 1, evenly in pitch between.
double shaped_level(const Timbre& timbre, double x);

}  // namespace gaitd::sound
