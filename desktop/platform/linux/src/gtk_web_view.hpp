#pragma once
// One window of WebWindows: a GTK toplevel with a menu bar above a
// WebKitGTK web view, the bridge's page scripts and its reply-capable
// message handler, and what the view's signals report to the program.
// UI thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "gtk_file_drop.hpp"
#include "gtk_menus.hpp"
#include "web_windows_shared.hpp"

namespace corvane::platform::linux_desktop {

class GtkWebView final : public WebView, public std::enable_shared_from_this<GtkWebView> {
 public:
  GtkWebView(std::weak_ptr<WebWindows::Shared> shared, const WindowConfig& config)
      : shared_(std::move(shared)), label_(config.label) {}
  ~GtkWebView() override;

  void build(WebWindows::Shared& shared, const WindowConfig& config);

  const std::string& label() const override { return label_; }

  Result<std::string> current_url() const override;
  Result<void> navigate(const std::string& url) override;
  Result<void> reload() override;
  Result<void> evaluate_script(const std::string& script) override;
  // In the bridge's own world, where only the program's own pages have it.
  Result<void> evaluate_in_bridge(const std::string& script);
  Result<void> set_title(const std::string& title) override;
  Result<void> set_inner_size(double width, double height) override;
  Result<void> set_position(double x, double y) override;
  Result<void> unminimize() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override;
  Result<void> destroy() override;
  std::optional<Monitor> current_monitor() const override;
  bool visible() const override { return window_ && gtk_widget_get_visible(window_); }
  Result<WindowState> window_state() const override;
  Result<void> toggle_maximize() override;
  Result<void> set_menu(const Menu& menu) override;
  // The application's menu, unless the window has one of its own.
  void show_app_menu(const Menu& menu);
  Result<void> popup_menu(const Menu& menu, std::optional<std::pair<double, double>> at) override;
  void set_handlers(WebViewHandlers handlers) override { handlers_ = std::move(handlers); }
  WebViewHandlers handlers() const override { return handlers_; }
  std::uintptr_t native_handle() const override;

  WebKitWebView* view() const { return view_; }

 private:
  // What this window's menus act on; a choice goes where the program
  // listens once GTK is done with the item (the menu may be rebuilt then).
  std::shared_ptr<MenuTarget> menu_target();
  void show_menu(const Menu& menu);
  void drop_popup();

  // Only the program's own page is told, and only drops on it count.
  void files_dropped(const std::vector<std::string>& paths);

  bool alive() const { return window_ != nullptr; }
  Result<void> evaluate_in(const std::string& script, const char* world);
  static Result<void> gone() { return corvane::fail("the window is gone"); }

  class PendingReply;
  // Settles call `id` as the reply to its message: only the page that asked
  // can hear it, never one that came after it.
  void settle(long long id, const Result<Answer>& outcome, const PendingReply& reply);
  // The answer channel of call `id`, settled as the reply to its message.
  Reply reply_for(long long id, WebKitScriptMessageReply* webkit_reply);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data);
  static gboolean on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data);
  static gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                  gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);

  std::weak_ptr<WebWindows::Shared> shared_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<FileDropTarget> drops_;
  WebViewHandlers handlers_;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* keys_ = nullptr;
  GtkWidget* popup_ = nullptr;  // the menu popped up last, kept until the next
  bool own_menu_ = false;
  bool load_failed_ = false;  // the current load has failed
};

}  // namespace corvane::platform::linux_desktop
