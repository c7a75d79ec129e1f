#pragma once
// What GTK and GDK tell of a toplevel window and of the display, in the
// platform's terms (physical pixels). UI thread only.

#include <gtk/gtk.h>

#include "corvane/platform/web_view.hpp"

namespace corvane::platform::linux_desktop {

// Fails for a window that is not realized yet (it has no place on screen).
Result<WindowState> window_state_of(GtkWidget* window);
Result<void> toggle_maximized(GtkWidget* window);

// GDK reports monitors in its own (logical) pixels with a whole scale factor.
Monitor monitor_in_pixels(GdkMonitor* monitor);
std::vector<Monitor> display_monitors();
std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position();

}  // namespace corvane::platform::linux_desktop
