/*
 * Maps closeness to a pitch for a voice, and reads the chorale piece from the environment.
 */
#include "gaitd/loop/sound/sound_services.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gaitd::sound {

double shaped_level(const Voice& voice, double closeness) {
  const double x = std::clamp(closeness, 0.0, 1.0);
  const double low = 0.85 * voice.base_hz;
  const double high = voice.base_hz * (1.6 + 0.5 * voice.colour);
  // Equal steps multiply the pitch equally: base 200, colour 0 runs 170 to 320, with 233 halfway.
  return low * std::pow(high / low, x);
}

std::optional<std::string> chorale_score_from_environment() {
  const char* text = std::getenv("ZORL_CHORALE_PIECE");
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace gaitd::sound
