#include "corvane/platform/linux/web_windows.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <set>

#include "bridge_script.hpp"
#include "challenged_document.hpp"
#include "corvane/base64.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/random.hpp"
#include "corvane/url.hpp"
#include "gtk_file_drop.hpp"
#include "gtk_menus.hpp"
#include "gtk_window_state.hpp"

namespace corvane::platform::linux_desktop {

class GtkWebView;

struct WebWindows::Shared {
  GtkApp& app;
  const Assets& assets;
  const Bridge& bridge;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::shared_ptr<GtkWebView>> windows{};
  std::optional<Menu> app_menu{};
  MenuChoice menu_choice{};
  // Byte answers waiting for their page to fetch them, by an unguessable
  // token; each is served once, to the web view it answers.
  struct ChannelData {
    WebKitWebView* view;
    std::vector<std::uint8_t> bytes;
  };
  std::map<std::string, ChannelData> channel_data{};
  // Files the person dropped on the program's own pages in this run.
  std::set<std::string> dropped_files{};
  void forget_channel_data(WebKitWebView* view) {
    std::erase_if(channel_data, [view](const auto& entry) { return entry.second.view == view; });
  }
};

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

// GDK reports monitors in its own (logical) pixels with a whole scale factor.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return {area.x * scale, area.y * scale, std::uint32_t(std::max(0, area.width) * scale),
          std::uint32_t(std::max(0, area.height) * scale), double(scale)};
}

const std::string channel_data_path = "/" + std::string(channel_data_command) + "/";

// The byte answer `path` names, taken out, when it was meant for `view`.
std::optional<std::vector<std::uint8_t>> take_channel_data(WebWindows::Shared& shared,
                                                           const std::string& path,
                                                           WebKitWebView* view) {
  const auto it = shared.channel_data.find(path.substr(channel_data_path.size()));
  if (it == shared.channel_data.end() || it->second.view != view) return std::nullopt;
  auto bytes = std::move(it->second.bytes);
  shared.channel_data.erase(it);
  return bytes;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& shared = *static_cast<WebWindows::Shared*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string host = [&] {
    const auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
    return url && url->host ? *url->host : std::string();
  }();
  const bool channel = path.starts_with(channel_data_path);
  auto bytes =
      host != local_host ? std::nullopt
      : channel ? take_channel_data(shared, path, webkit_uri_scheme_request_get_web_view(request))
                : shared.assets.get(path == "/" ? "/index.html" : path);
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(
      response, channel ? "application/octet-stream" : content_type(path).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

class GtkWebView final : public WebView, public std::enable_shared_from_this<GtkWebView> {
 public:
  GtkWebView(std::weak_ptr<WebWindows::Shared> shared, const WindowConfig& config)
      : shared_(std::move(shared)), label_(config.label) {}

  ~GtkWebView() override {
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

  void build(WebWindows::Shared& shared, const WindowConfig& config) {
    content_ = webkit_user_content_manager_new();
    // The bridge only in the top frame of the program's own pages, first:
    // the plugins' scripts find it there and nowhere else.
    const std::string own_pages = std::string(local_origin) + "/*";
    const char* const own[] = {own_pages.c_str(), nullptr};
    add_script(content_, bridge_world_script(shared.bridge.invoke_key()), bridge_world, own);
    add_script(content_, page_bridge_script(), {}, own);
    add_script(content_, std::string(dialog_script()), {}, own);
    add_script(content_, std::string(opener_script()), {}, nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content_, message_handler.data(), bridge_world.data());
    g_signal_connect(content_, "script-message-received::corvane", G_CALLBACK(on_message), this);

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

  const std::string& label() const override { return label_; }

  Result<std::string> current_url() const override {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if (!uri) return corvane::fail("the page has no address");
    return std::string(uri);
  }
  Result<void> navigate(const std::string& url) override {
    if (!alive()) return gone();
    webkit_web_view_load_uri(view_, url.c_str());
    return {};
  }
  Result<void> reload() override {
    if (!alive()) return gone();
    webkit_web_view_reload(view_);
    return {};
  }
  Result<void> evaluate_script(const std::string& script) override {
    return evaluate_in(script, nullptr);
  }
  // In the bridge's own world, where only the program's own pages have it.
  Result<void> evaluate_in_bridge(const std::string& script) {
    return evaluate_in(script, bridge_world.data());
  }
  Result<void> set_title(const std::string& title) override {
    if (!alive()) return gone();
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return {};
  }
  Result<void> set_inner_size(double width, double height) override {
    if (!alive()) return gone();
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, int(width)), std::max(1, int(height)));
    return {};
  }
  Result<void> set_position(double x, double y) override {
    if (!alive()) return gone();
    gtk_window_move(GTK_WINDOW(window_), int(x), int(y));
    return {};
  }
  Result<void> unminimize() override {
    if (!alive()) return gone();
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  }
  Result<void> show() override {
    if (!alive()) return gone();
    gtk_widget_show(window_);
    return {};
  }
  Result<void> hide() override {
    if (!alive()) return gone();
    gtk_widget_hide(window_);
    return {};
  }
  Result<void> focus() override {
    if (!alive()) return gone();
    gtk_window_present(GTK_WINDOW(window_));
    return {};
  }
  Result<void> destroy() override {
    if (!alive()) return gone();
    gtk_widget_destroy(window_);  // on_destroy forgets the window
    return {};
  }
  std::optional<Monitor> current_monitor() const override {
    if (!window_ || !gtk_widget_get_realized(window_)) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_),
                                                            gtk_widget_get_window(window_));
    if (!monitor) return std::nullopt;
    return monitor_of(monitor);
  }
  bool visible() const override { return window_ && gtk_widget_get_visible(window_); }
  Result<WindowState> window_state() const override { return window_state_of(window_); }
  Result<void> toggle_maximize() override { return toggle_maximized(window_); }
  Result<void> set_menu(const Menu& menu) override {
    if (!alive()) return gone();
    own_menu_ = true;
    show_menu(menu);
    return {};
  }
  // The application's menu, unless the window has one of its own.
  void show_app_menu(const Menu& menu) {
    if (alive() && !own_menu_) show_menu(menu);
  }
  Result<void> popup_menu(const Menu& menu, std::optional<std::pair<double, double>> at) override {
    if (!alive()) return gone();
    drop_popup();
    popup_ = g_object_ref_sink(build_popup_menu(menu, menu_target()));
    return pop_up(popup_, GTK_WIDGET(view_), at);
  }
  void set_handlers(WebViewHandlers handlers) override { handlers_ = std::move(handlers); }
  WebViewHandlers handlers() const override { return handlers_; }
  std::uintptr_t native_handle() const override {
    if (!window_ || !gtk_widget_get_realized(window_)) return 0;
    GdkWindow* native = gtk_widget_get_window(window_);
    return GDK_IS_X11_WINDOW(native) ? std::uintptr_t(gdk_x11_window_get_xid(native)) : 0;
  }

  // Settles call `id` in the page, if this window still shows a page of the
  // program's own: a page that came after it never sees the answer.
  void settle(long long id, const Result<Answer>& outcome) {
    std::string script;
    if (!outcome) {
      script = settle_script(id, false, nlohmann::json(outcome.error().text).dump(), false);
    } else if (const auto* json = std::get_if<nlohmann::ordered_json>(&*outcome)) {
      script = settle_script(
          id, true, json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), false);
    } else {
      // Bytes are fetched by the page through the scheme, not written into a script.
      const auto shared = shared_.lock();
      auto token = random_base64url_32();
      if (!shared || !token) {
        script = settle_script(
            id, false, nlohmann::json(token ? "the window is gone" : token.error().text).dump(),
            false);
      } else {
        shared->channel_data[*token] = {view_, std::get<std::vector<std::uint8_t>>(*outcome)};
        script = settle_script(id, true, nlohmann::json(*token).dump(), true);
      }
    }
    (void)evaluate_in_bridge(script);
  }

  WebKitWebView* view() const { return view_; }

 private:
  // What this window's menus act on; a choice goes where the program
  // listens once GTK is done with the item (the menu may be rebuilt then).
  std::shared_ptr<MenuTarget> menu_target() {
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
  void show_menu(const Menu& menu) { fill_menu_bar(menu_bar_, keys_, menu, menu_target()); }
  void drop_popup() {
    if (!popup_) return;
    gtk_widget_destroy(popup_);
    g_object_unref(popup_);
    popup_ = nullptr;
  }

  // Only the program's own page is told, and only drops on it count.
  void files_dropped(const std::vector<std::string>& paths) {
    const auto shared = shared_.lock();
    const char* uri = webkit_web_view_get_uri(view_);
    if (!shared || !uri || !is_own_front_end(uri)) return;
    shared->dropped_files.insert(paths.begin(), paths.end());
    (void)evaluate_in_bridge(emit_script(Windows::file_drop_event, {{"paths", paths}}));
  }

  bool alive() const { return window_ != nullptr; }
  Result<void> evaluate_in(const std::string& script, const char* world) {
    if (!alive()) return gone();
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), world,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  }
  static Result<void> gone() { return corvane::fail("the window is gone"); }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    nlohmann::json message = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!message.is_object() || !message["id"].is_number_integer() || !message["cmd"].is_string())
      return;
    const auto shared = self->shared_.lock();
    if (!shared) return;
    const long long id = message["id"];
    std::weak_ptr<GtkWebView> weak = self->weak_from_this();
    Reply reply([weak, id, windows = self->shared_](Result<Answer> outcome) {
      // Answers may come from any thread; the page is only touched on the UI thread.
      if (auto shared = windows.lock())
        shared->app.run_on_ui([weak, id, outcome = std::move(outcome)] {
          if (auto window = weak.lock()) window->settle(id, outcome);
        });
    });
    Call call{message["cmd"].get<std::string>(),
              message["key"].is_string() ? message["key"].get<std::string>() : "", message["args"],
              self->shared_from_this()};
    if (message["bytes"].is_string()) {
      call.bytes = base64::decode_strict(message["bytes"].get<std::string>());
      if (!call.bytes) return reply.reject("the call's byte body is not base64");
    }
    shared->bridge.call(call, std::move(reply));
  }

  // Whether it crashed, ran out of memory or was ended, the page's web
  // process is gone: WebKitGTK has no other process whose end it reports.
  static gboolean on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->handlers_.process_failed)
      self->handlers_.process_failed(ProcessFailure::renderer_exited);
    return FALSE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !self->handlers_.navigation)
      return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (self->handlers_.navigation(uri ? uri : "")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      self->load_failed_ = false;
      // A new page never gets what was meant for the old one.
      if (const auto shared = self->shared_.lock()) shared->forget_channel_data(view);
    }
    // A failed load finishes too; it has been reported as failed already.
    if (event != WEBKIT_LOAD_FINISHED || self->load_failed_ || !self->handlers_.loaded) return;
    std::optional<int> status;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view))
      if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
        if (const guint code = webkit_uri_response_get_status_code(response)) status = int(code);
    const char* uri = webkit_web_view_get_uri(view);
    self->handlers_.loaded(uri ? uri : "", status);
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->load_failed_ = true;
    const bool cancelled =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (self->handlers_.load_failed) self->handlers_.load_failed(uri ? uri : "", cancelled);
    return FALSE;  // WebKit's own error page stays
  }

  // The name a challenge of `scheme` begins with; nothing for what is no
  // server's password challenge (certificates, PINs, proxies' own).
  static const char* challenge_scheme(WebKitAuthenticationScheme scheme) {
    switch (scheme) {
      case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
        return "Basic";
      case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
        return "Digest";
      case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
        return "NTLM";
      case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE:
        return "Negotiate";
      default:
        return nullptr;
    }
  }

  static gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                  gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    const char* scheme = challenge_scheme(webkit_authentication_request_get_scheme(request));
    if (!self->handlers_.basic_auth || !scheme ||
        webkit_authentication_request_is_for_proxy(request))
      return FALSE;
    WebViewHandlers::AuthRequest asked;
    asked.document_url = challenged_document(view);
    WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
    const char* protocol = webkit_security_origin_get_protocol(origin);
    const char* host = webkit_security_origin_get_host(origin);
    const guint16 port = webkit_security_origin_get_port(origin);
    asked.request_url = std::string(protocol ? protocol : "") + "://" + (host ? host : "") +
                        (port != 0 ? ":" + std::to_string(port) : "") + "/";
    webkit_security_origin_unref(origin);
    const char* realm = webkit_authentication_request_get_realm(request);
    asked.challenge = std::string(scheme) + " realm=\"" + (realm ? realm : "") + "\"";
    const auto answer = self->handlers_.basic_auth(asked);
    if (const auto* given = std::get_if<WebViewHandlers::Credentials>(&answer)) {
      WebKitCredential* credential = webkit_credential_new(
          given->user.c_str(), given->password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
      webkit_authentication_request_authenticate(request, credential);
      webkit_credential_free(credential);
      return TRUE;
    }
    if (std::holds_alternative<WebViewHandlers::CancelAuth>(answer)) {
      webkit_authentication_request_cancel(request);
      return TRUE;
    }
    return FALSE;  // the web view's own handling
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    return self->handlers_.close_requested && !self->handlers_.close_requested();
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->drop_popup();
    self->drops_.reset();
    self->window_ = nullptr;
    self->view_ = nullptr;
    auto keep = self->shared_from_this();
    const auto shared = self->shared_.lock();
    if (shared) shared->windows.erase(self->label_);
    if (self->handlers_.destroyed) self->handlers_.destroyed();
    // The desktop's default: the program ends with its last window.
    if (shared && shared->windows.empty()) shared->app.quit();
  }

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

WebWindows::WebWindows(GtkApp& app, const Assets& assets, const Bridge& bridge)
    : shared_(std::make_shared<Shared>(Shared{app, assets, bridge})) {
  shared_->context = webkit_web_context_new();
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

bool WebWindows::was_dropped(const std::string& path) const {
  return shared_->dropped_files.contains(path);
}

std::optional<Monitor> WebWindows::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return monitor_of(monitor);
}

std::vector<Monitor> WebWindows::monitors() const {
  return display_monitors();
}

std::optional<std::pair<std::int32_t, std::int32_t>> WebWindows::cursor_position() const {
  return pointer_position();
}

void WebWindows::snapshot_png(const std::string& label, const std::string& file,
                              std::function<void(Result<void>)> done) {
  const auto it = shared_->windows.find(label);
  if (it == shared_->windows.end() || !it->second->view())
    return done(corvane::fail("no such window"));
  struct Pending {
    std::string file;
    std::function<void(Result<void>)> done;
  };
  webkit_web_view_get_snapshot(
      it->second->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          const std::string text = error ? error->message : "no picture";
          if (error) g_error_free(error);
          return pending->done(corvane::fail(text));
        }
        const auto status = cairo_surface_write_to_png(surface, pending->file.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS)
          return pending->done(corvane::fail("cannot write the picture"));
        pending->done({});
      },
      new Pending{file, std::move(done)});
}

}  // namespace corvane::platform::linux_desktop
