#pragma once
// A straight line on a pixel grid, as the pad model and the path map draw
// their segments. Pure; any thread.
#include <cstdlib>

namespace gaitctl::screens {

// Calls `plot(x, y)` for every pixel of Bresenham's line from (x0, y0) to
// (x1, y1), both ends included, in that order. The caller bounds the length:
// the steps are as many as the longer side.
template <class Plot>
void trace_line(long x0, long y0, long x1, long y1, Plot plot) {
  const long dx = std::labs(x1 - x0), dy = -std::labs(y1 - y0);
  const long sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  long error = dx + dy;
  while (true) {
    plot(x0, y0);
    if (x0 == x1 && y0 == y1) return;
    const long twice = 2 * error;
    if (twice >= dy) error += dy, x0 += sx;
    if (twice <= dx) error += dx, y0 += sy;
  }
}

}  // namespace gaitctl::screens
