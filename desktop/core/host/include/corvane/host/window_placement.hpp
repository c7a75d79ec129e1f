#pragma once
// Sizing a window to the monitor it is on: 86 % of its logical width and
// 84 % of its height, the width kept within 720 to 1440 and the height within
// 560 to 960 logical pixels, each bound capped at 94 % of the width and 90 %
// of the height; centred on that monitor, then shown and focused. Values stay
// fractional: the window system rounds them.

#include <optional>

#include "corvane/platform/web_view.hpp"

namespace corvane::host {

struct Placement {
  double x = 0, y = 0, width = 0, height = 0;  // logical pixels
};

// Nothing for a monitor whose scale is not a positive finite number.
std::optional<Placement> placement_on(const platform::Monitor& monitor);

// The window's own monitor, else the primary one; with neither (or one that
// cannot be converted) the window is only shown and focused. Every failing
// step is ignored and the next one still made. Thread of `window`'s owner.
void fit_window_to_monitor(platform::WebView& window, const platform::Windows& windows);

}  // namespace corvane::host
