/*
 * Turns a monitor's rectangle into a centred window rectangle in logical pixels and applies it to
 * a window. The arithmetic touches no window and gives nothing for an unusable scale. Applying it
 * is best effort: without a placement the size and position stay as they are, and the window is
 * shown and focused either way.
 */
#include "corvane/host/window_placement.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::host {
namespace {

constexpr double width_share = 0.86, height_share = 0.84;
constexpr double width_cap = 0.94, height_cap = 0.90;
constexpr double min_width = 720, max_width = 1440, min_height = 560, max_height = 960;
constexpr double floor_px = 1;

// Both bounds come from the same capped share, so lower never exceeds upper.
double clamp_to_share(double wanted, double extent, double cap, double lower, double upper) {
  const double capped = std::max(cap * extent, floor_px);
  // At a width of 800 the wanted 688 is raised to 720, which still lies under the cap of 752.
  return std::min(std::max(wanted, std::min(capped, lower)), std::min(capped, upper));
}

}  // namespace

std::optional<Placement> placement_on(const platform::Monitor& monitor) {
  // Tested before the divisions below; NaN passes no ordering test, so it needs `isfinite`.
  if (!std::isfinite(monitor.scale) || monitor.scale <= 0) return std::nullopt;
  const double lw = monitor.width / monitor.scale, lh = monitor.height / monitor.scale;
  const double ox = monitor.x / monitor.scale, oy = monitor.y / monitor.scale;
  const double w = clamp_to_share(width_share * lw, lw, width_cap, min_width, max_width);
  const double h = clamp_to_share(height_share * lh, lh, height_cap, min_height, max_height);
  // The one-pixel floor can exceed a monitor smaller than that, and `max` then keeps the margin
  // from going negative.
  return Placement{std::max(lw - w, 0.0) * 0.5 + ox, std::max(lh - h, 0.0) * 0.5 + oy, w, h};
}

void fit_window_to_monitor(platform::WebView& window, const platform::Windows& windows) {
  auto monitor = window.current_monitor();
  if (!monitor) monitor = windows.primary_monitor();
  if (const auto placement = monitor ? placement_on(*monitor) : std::nullopt) {
    (void)window.set_inner_size(placement->width, placement->height);
    (void)window.set_position(placement->x, placement->y);
  }
  (void)window.show();
  (void)window.focus();
}

}  // namespace corvane::host
