// A window's menu bar and its popup menus.
#include "gtk_web_view.hpp"

namespace corvane::platform::linux_desktop {

Result<void> GtkWebView::set_menu(const Menu& menu) {
  if (!alive()) return gone();
  own_menu_ = true;
  show_menu(menu);
  return {};
}

void GtkWebView::show_app_menu(const Menu& menu) {
  if (alive() && !own_menu_) show_menu(menu);
}

Result<void> GtkWebView::popup_menu(const Menu& menu, std::optional<std::pair<double, double>> at) {
  if (!alive()) return gone();
  drop_popup();
  popup_ = g_object_ref_sink(build_popup_menu(menu, menu_target()));
  return pop_up(popup_, GTK_WIDGET(view_), at);
}

std::shared_ptr<MenuTarget> GtkWebView::menu_target() {
  auto chosen = [shared = shared_, label = label_](std::uint32_t id) {
    if (const auto windows = shared.lock())
      windows->app.run_on_ui([shared, label, id] {
        if (const auto windows = shared.lock())
          if (windows->menu_choice) windows->menu_choice(label, id);
      });
  };
  auto quit = [shared = shared_] {
    const auto windows = shared.lock();
    if (!windows) return;
    std::vector<GtkWidget*> toplevels;
    for (const auto& [label, window] : windows->windows)
      if (window->window_) toplevels.push_back(window->window_);
    for (GtkWidget* toplevel : toplevels) gtk_window_close(GTK_WINDOW(toplevel));
  };
  return std::make_shared<MenuTarget>(MenuTarget{window_, view_, chosen, quit});
}

void GtkWebView::show_menu(const Menu& menu) {
  fill_menu_bar(menu_bar_, keys_, menu, menu_target());
}

void GtkWebView::drop_popup() {
  if (!popup_) return;
  gtk_widget_destroy(popup_);
  g_object_unref(popup_);
  popup_ = nullptr;
}

}  // namespace corvane::platform::linux_desktop
