#include "gtk_overlay.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <list>

namespace corvane::platform::linux_desktop {
namespace {

class GtkOverlay final : public OverlayWindow {
 public:
  GtkOverlay(GtkWidget* window, GtkWidget* layout, GtkWidget* label)
      : window_(window), layout_(layout), label_(label) {
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       auto& overlay = *static_cast<GtkOverlay*>(self);
                       if (overlay.handlers_.close_requested) overlay.handlers_.close_requested();
                       return TRUE;  // the window stays
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto& overlay = *static_cast<GtkOverlay*>(self);
                       overlay.window_ = nullptr;
                       if (overlay.handlers_.destroyed) overlay.handlers_.destroyed();
                     }),
                     this);
  }

  ~GtkOverlay() override {
    if (tick_ != 0) g_source_remove(tick_);
    if (!window_) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    for (auto& button : buttons_) g_signal_handlers_disconnect_by_data(button.widget, &button);
    gtk_widget_destroy(window_);
  }

  NativeWindow handle() const override {
    GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
    return gdk ? static_cast<NativeWindow>(gdk_x11_window_get_xid(gdk)) : 0;
  }

  Result<void> set_handlers(OverlayHandlers handlers) override {
    handlers_ = std::move(handlers);
    return {};
  }

  Result<void> add_button(const ScreenRect& rect, const std::string& text,
                          int command_id) override {
    if (!window_) return corvane::fail("the overlay is gone");
    GtkWidget* widget = gtk_button_new_with_label(text.c_str());
    gtk_widget_set_can_focus(widget, FALSE);
    gtk_widget_set_size_request(widget, rect.right - rect.left, rect.bottom - rect.top);
    gtk_fixed_put(GTK_FIXED(layout_), widget, rect.left, rect.top);
    auto& button = buttons_.emplace_back(Button{this, widget, command_id});
    g_signal_connect(widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       auto& pressed = *static_cast<Button*>(data);
                       if (pressed.overlay->handlers_.command)
                         pressed.overlay->handlers_.command(pressed.command_id);
                     }),
                     &button);
    gtk_widget_show(widget);
    return {};
  }

  Result<void> start_tick(std::chrono::milliseconds period) override {
    if (tick_ != 0) g_source_remove(tick_);
    tick_ = g_timeout_add(
        static_cast<guint>(period.count()),
        +[](gpointer self) -> gboolean {
          auto& overlay = *static_cast<GtkOverlay*>(self);
          if (overlay.handlers_.tick) overlay.handlers_.tick();
          return G_SOURCE_CONTINUE;
        },
        this);
    if (tick_ == 0) return corvane::fail("no timer");
    return {};
  }

  void show_without_activation() override {
    if (window_ && !gtk_widget_get_visible(window_)) gtk_widget_show(window_);
  }
  void hide() override {
    if (window_ && gtk_widget_get_visible(window_)) gtk_widget_hide(window_);
  }
  void set_text(const std::string& text) override {
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  }

 private:
  struct Button {
    GtkOverlay* overlay;
    GtkWidget* widget;
    int command_id;
  };
  GtkWidget* window_;
  GtkWidget* layout_;
  GtkWidget* label_;
  OverlayHandlers handlers_;
  std::list<Button> buttons_;  // stable addresses for the signal data
  guint tick_ = 0;
};

}  // namespace

Result<std::unique_ptr<OverlayWindow>> make_gtk_overlay(const ScreenRect& rect,
                                                        const std::string& text) {
  if (!gdk_display_get_default()) return corvane::fail("no display");
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width < 1 || height < 1) return corvane::fail("an empty overlay");
  // A pop-up is override-redirect: no window manager frames, moves or focuses it.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, width, height);
  gtk_window_move(GTK_WINDOW(window), rect.left, rect.top);
  // The thin border the system draws around such a window elsewhere.
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  GtkWidget* layout = gtk_fixed_new();
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_fixed_put(GTK_FIXED(layout), label, 16, 10);
  gtk_container_add(GTK_CONTAINER(frame), layout);
  gtk_container_add(GTK_CONTAINER(window), frame);
  gtk_widget_show_all(frame);
  gtk_widget_realize(window);
  if (!gtk_widget_get_window(window)) {
    gtk_widget_destroy(window);
    return corvane::fail("the overlay cannot be made");
  }
  return std::unique_ptr<OverlayWindow>(std::make_unique<GtkOverlay>(window, layout, label));
}

}  // namespace corvane::platform::linux_desktop
