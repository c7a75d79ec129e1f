#include "corvane/platform/linux/web_windows.hpp"

#include "bridge_script.hpp"
#include "corvane/platform/origin.hpp"
#include "gtk_web_view.hpp"
#include "gtk_window_state.hpp"
#include "web_asset_scheme.hpp"

namespace corvane::platform::linux_desktop {

WebWindows::WebWindows(GtkApp& app, const Assets& assets, const Bridge& bridge)
    : shared_(std::make_shared<Shared>(Shared{app, assets, bridge})) {
  shared_->context = webkit_web_context_new();
  shared_->reply_values = jsc_context_new();
  webkit_web_context_register_uri_scheme(shared_->context, local_scheme.data(), serve_asset,
                                         shared_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shared_->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme.data());
}

WebWindows::~WebWindows() {
  auto windows = std::move(shared_->windows);
  windows.clear();
  g_object_unref(shared_->context);
  g_object_unref(shared_->reply_values);
}

Result<std::shared_ptr<WebView>> WebWindows::create(const WindowConfig& config) {
  if (shared_->windows.contains(config.label))
    return corvane::fail("a window labelled " + config.label + " already exists");
  auto window = std::make_shared<GtkWebView>(shared_, config);
  shared_->windows[config.label] = window;
  window->build(*shared_, config);
  return std::shared_ptr<WebView>(window);
}

std::shared_ptr<WebView> WebWindows::find(const std::string& label) const {
  const auto it = shared_->windows.find(label);
  return it == shared_->windows.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<WebView>> WebWindows::all() const {
  std::vector<std::shared_ptr<WebView>> out;
  for (const auto& [label, window] : shared_->windows) out.push_back(window);
  return out;
}

void WebWindows::emit_all(const std::string& event, const nlohmann::json& payload) {
  const std::string script = emit_script(event, payload);
  for (const auto& [label, window] : shared_->windows) (void)window->evaluate_in_bridge(script);
}

bool WebWindows::emit_to(const std::string& label, const std::string& event,
                         const nlohmann::json& payload) {
  const auto it = shared_->windows.find(label);
  if (it == shared_->windows.end()) return false;
  (void)it->second->evaluate_in_bridge(emit_script(event, payload));
  return true;
}

Result<void> WebWindows::set_app_menu(const Menu& menu) {
  shared_->app_menu = menu;
  for (const auto& [label, window] : shared_->windows) window->show_app_menu(menu);
  return {};
}

void WebWindows::set_menu_choice(MenuChoice choice) {
  shared_->menu_choice = std::move(choice);
}

std::optional<Monitor> WebWindows::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return monitor_in_pixels(monitor);
}

std::vector<Monitor> WebWindows::monitors() const {
  return display_monitors();
}

std::optional<std::pair<std::int32_t, std::int32_t>> WebWindows::cursor_position() const {
  return pointer_position();
}

}  // namespace corvane::platform::linux_desktop
