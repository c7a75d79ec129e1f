#include "gtk_web_view.hpp"

#include <gdk/gdkx.h>

#include "bridge_script.hpp"
#include "challenged_document.hpp"
#include "corvane/platform/origin.hpp"
#include "gtk_window_state.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// A user script for the top frame at document start: in `world` (the page's
// own when empty), and only on the pages `allowed` lists (every page when null).
void add_script(WebKitUserContentManager* content, const std::string& source,
                std::string_view world, const char* const* allowed) {
  WebKitUserScript* script =
      world.empty()
          ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr)
          : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                             std::string(world).c_str(), allowed, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

GtkWebView::~GtkWebView() {
  drops_.reset();
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    if (const auto shared = shared_.lock()) shared->forget_channel_data(view_);
  }
  drop_popup();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  if (keys_) g_object_unref(keys_);
}

void GtkWebView::build(WebWindows::Shared& shared, const WindowConfig& config) {
  content_ = webkit_user_content_manager_new();
  // The bridge only in the top frame of the program's own pages, first:
  // the plugins' scripts find it there and nowhere else.
  const std::string own_pages = std::string(local_origin) + "/*";
  const char* const own[] = {own_pages.c_str(), nullptr};
  add_script(content_, bridge_world_script(shared.bridge.invoke_key()), bridge_world, own);
  add_script(content_, page_bridge_script(), {}, own);
  add_script(content_, std::string(dialog_script()), {}, own);
  add_script(content_, std::string(opener_script()), {}, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_, message_handler.data(), bridge_world.data());
  g_signal_connect(content_, "script-message-with-reply-received::corvane", G_CALLBACK(on_message),
                   this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared.context,
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "authenticate", G_CALLBACK(on_authenticate), this);
  watch_provisional_loads(view_);
  if (config.file_drop)
    drops_ = std::make_unique<FileDropTarget>(
        GTK_WIDGET(view_), [this](std::vector<std::string> paths) { files_dropped(paths); });

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), int(config.width), int(config.height));
  gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = int(config.min_width.value_or(1));
    hints.min_height = int(config.min_height.value_or(1));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // A menu bar above the page, shown once it has a menu.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  menu_bar_ = gtk_menu_bar_new();
  keys_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), keys_);
  gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show(box);
  if (shared.app_menu) show_menu(*shared.app_menu);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  gtk_widget_show(GTK_WIDGET(view_));
  if (config.visible) gtk_widget_show(window_);
  webkit_web_view_load_uri(view_, config.url.c_str());
}

Result<std::string> GtkWebView::current_url() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!uri) return corvane::fail("the page has no address");
  return std::string(uri);
}
Result<void> GtkWebView::navigate(const std::string& url) {
  if (!alive()) return gone();
  webkit_web_view_load_uri(view_, url.c_str());
  return {};
}
Result<void> GtkWebView::reload() {
  if (!alive()) return gone();
  webkit_web_view_reload(view_);
  return {};
}
Result<void> GtkWebView::evaluate_script(const std::string& script) {
  return evaluate_in(script, nullptr);
}
Result<void> GtkWebView::evaluate_in_bridge(const std::string& script) {
  return evaluate_in(script, bridge_world.data());
}
Result<void> GtkWebView::set_title(const std::string& title) {
  if (!alive()) return gone();
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  return {};
}
Result<void> GtkWebView::set_inner_size(double width, double height) {
  if (!alive()) return gone();
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, int(width)), std::max(1, int(height)));
  return {};
}
Result<void> GtkWebView::set_position(double x, double y) {
  if (!alive()) return gone();
  gtk_window_move(GTK_WINDOW(window_), int(x), int(y));
  return {};
}
Result<void> GtkWebView::unminimize() {
  if (!alive()) return gone();
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}
Result<void> GtkWebView::show() {
  if (!alive()) return gone();
  gtk_widget_show(window_);
  return {};
}
Result<void> GtkWebView::hide() {
  if (!alive()) return gone();
  gtk_widget_hide(window_);
  return {};
}
Result<void> GtkWebView::focus() {
  if (!alive()) return gone();
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}
Result<void> GtkWebView::destroy() {
  if (!alive()) return gone();
  gtk_widget_destroy(window_);  // on_destroy forgets the window
  return {};
}
std::optional<Monitor> GtkWebView::current_monitor() const {
  if (!window_ || !gtk_widget_get_realized(window_)) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_),
                                                          gtk_widget_get_window(window_));
  if (!monitor) return std::nullopt;
  return monitor_in_pixels(monitor);
}
Result<WindowState> GtkWebView::window_state() const {
  return window_state_of(window_);
}
Result<void> GtkWebView::toggle_maximize() {
  return toggle_maximized(window_);
}
std::uintptr_t GtkWebView::native_handle() const {
  if (!window_ || !gtk_widget_get_realized(window_)) return 0;
  GdkWindow* native = gtk_widget_get_window(window_);
  return GDK_IS_X11_WINDOW(native) ? std::uintptr_t(gdk_x11_window_get_xid(native)) : 0;
}

Result<void> GtkWebView::evaluate_in(const std::string& script, const char* world) {
  if (!alive()) return gone();
  webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), world, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

}  // namespace corvane::platform::linux_desktop
