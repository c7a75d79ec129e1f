#include "gtk_window_state.hpp"

#include <algorithm>

namespace corvane::platform::linux_desktop {
namespace {

std::uint32_t physical(int logical, int scale) {
  return std::uint32_t(std::max(0, logical) * scale);
}

bool prefers_dark(GtkWidget* window) {
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_widget_get_settings(window))
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

}  // namespace

Monitor monitor_in_pixels(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return {area.x * scale, area.y * scale, physical(area.width, scale), physical(area.height, scale),
          double(scale)};
}

Result<WindowState> window_state_of(GtkWidget* window) {
  if (!window || !gtk_widget_get_realized(window))
    return corvane::fail("the window is not on screen yet");
  GdkWindow* native = gtk_widget_get_window(window);
  const int scale = std::max(1, gtk_widget_get_scale_factor(window));
  WindowState state;
  state.title =
      gtk_window_get_title(GTK_WINDOW(window)) ? gtk_window_get_title(GTK_WINDOW(window)) : "";
  state.scale = scale;
  int x = 0, y = 0;
  gdk_window_get_origin(native, &x, &y);
  state.inner_x = x * scale;
  state.inner_y = y * scale;
  state.inner_width = physical(gdk_window_get_width(native), scale);
  state.inner_height = physical(gdk_window_get_height(native), scale);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(native, &frame);
  state.outer_x = frame.x * scale;
  state.outer_y = frame.y * scale;
  state.outer_width = physical(frame.width, scale);
  state.outer_height = physical(frame.height, scale);
  const GdkWindowState flags = gdk_window_get_state(native);
  state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
  state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  state.always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
  state.focused = gtk_window_is_active(GTK_WINDOW(window));
  state.visible = gtk_widget_get_visible(window) && !state.minimized;
  state.decorated = gtk_window_get_decorated(GTK_WINDOW(window));
  state.resizable = gtk_window_get_resizable(GTK_WINDOW(window));
  state.enabled = gtk_widget_get_sensitive(window);
  state.closable = gtk_window_get_deletable(GTK_WINDOW(window));
  state.maximizable = state.resizable;
  state.minimizable = gtk_window_get_type_hint(GTK_WINDOW(window)) == GDK_WINDOW_TYPE_HINT_NORMAL;
  state.dark = prefers_dark(window);
  return state;
}

Result<void> toggle_maximized(GtkWidget* window) {
  if (!window || !gtk_widget_get_realized(window))
    return corvane::fail("the window is not on screen yet");
  if (gtk_window_is_maximized(GTK_WINDOW(window)))
    gtk_window_unmaximize(GTK_WINDOW(window));
  else
    gtk_window_maximize(GTK_WINDOW(window));
  return {};
}

std::vector<Monitor> display_monitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      monitors.push_back(monitor_in_pixels(monitor));
  return monitors;
}

std::optional<std::pair<std::int32_t, std::int32_t>> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  GdkScreen* screen = nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
  return std::pair(x * scale, y * scale);
}

}  // namespace corvane::platform::linux_desktop
