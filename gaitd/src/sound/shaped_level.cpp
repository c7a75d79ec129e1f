/*
 * Maps a position from 0 to 1 onto a geometric frequency scale, so equal steps are equal musical
 * intervals.
 */
#include "gaitd/sound/shaped_level.hpp"

#include <algorithm>
#include <cmath>

namespace gaitd::sound {

double shaped_level(const Timbre& timbre, double x) {
  const double p = std::clamp(x, 0.0, 1.0);
  const double low = 0.85 * timbre.base_hz;
  const double high = timbre.base_hz * (1.6 + 0.5 * timbre.theremin_span);
  return low * std::pow(high / low, p);
}

}  // namespace gaitd::sound
