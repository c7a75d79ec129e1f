#pragma once
// Windows with a web view, as the program sees them. Owned by the UI
// (event-loop) thread: every call here is made on it, and every handler is
// called on it.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/platform/menus.hpp"

namespace corvane::platform {

struct WindowConfig {
  std::string label{};
  std::string url{};  // absolute, usually under the local content origin
  std::string title{};
  double width = 800, height = 600;  // logical pixels, inner size
  std::optional<double> min_width{}, min_height{};
  bool visible = true;
  bool resizable = true;
  bool file_drop = true;
};

// A monitor as the window system reports it: physical pixels, with the
// origin in the virtual screen, and the physical pixels per logical one.
struct Monitor {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  double scale = 1;
};

// What a page may read about its window. Positions and sizes in physical
// pixels (logical ones times `scale`); the inner rectangle is the page's,
// the outer one includes the frame the window system draws.
struct WindowState {
  std::string title;
  std::int32_t inner_x = 0, inner_y = 0;
  std::uint32_t inner_width = 0, inner_height = 0;
  std::int32_t outer_x = 0, outer_y = 0;
  std::uint32_t outer_width = 0, outer_height = 0;
  double scale = 1;
  bool maximized = false, minimized = false, fullscreen = false, focused = false, visible = false;
  bool decorated = true, resizable = true, always_on_top = false, enabled = true;
  bool closable = true, maximizable = true, minimizable = true;
  bool dark = false;  // the theme the window is drawn with
};

// Which of a web view's processes failed. Only `renderer_exited` means the
// page itself is gone.
enum class ProcessFailure {
  browser_exited,
  renderer_exited,
  renderer_unresponsive,
  frame_renderer_exited,
  other_exited,
};

// What a page asks of its window beyond commands.
struct WebViewHandlers {
  // One of the web view's processes failed.
  std::function<void(ProcessFailure)> process_failed;
  // A navigation is about to start: false cancels it.
  std::function<bool(const std::string& url)> navigation;
  // A page finished loading (the HTTP status when known).
  std::function<void(const std::string& url, std::optional<int> status)> loaded;
  // A page's load failed instead; `cancelled` when it was stopped rather
  // than failed (a refused navigation, or a newer one taking its place).
  std::function<void(const std::string& url, bool cancelled)> load_failed;
  // An HTTP authentication challenge met by this web view (never a proxy's,
  // never a certificate request): the address of the document the request
  // belongs to (nothing when that cannot be told, as while a new document
  // is being loaded in the view), the origin the request went to as
  // "scheme://host[:port]/" (the port only when not the scheme's default),
  // and the challenge as `<Scheme> realm="<realm>"`.
  struct AuthRequest {
    std::optional<std::string> document_url;
    std::string request_url;
    std::string challenge;
  };
  // The answer: credentials, cancelling the request without a prompt, or
  // leaving it to the web view's own handling.
  struct Credentials {
    std::string user, password;
  };
  struct CancelAuth {};
  struct DefaultAuth {};
  using AuthAnswer = std::variant<Credentials, CancelAuth, DefaultAuth>;
  std::function<AuthAnswer(const AuthRequest&)> basic_auth;
  // The person asked to close the window: false keeps it open.
  std::function<bool()> close_requested;
  // The window is gone.
  std::function<void()> destroyed;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  // The page's current address; fails when the web view cannot say.
  virtual Result<std::string> current_url() const = 0;
  virtual Result<void> navigate(const std::string& url) = 0;
  virtual Result<void> reload() = 0;
  virtual Result<void> evaluate_script(const std::string& script) = 0;
  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> set_inner_size(double width, double height) = 0;
  virtual Result<void> set_position(double x, double y) = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> focus() = 0;
  virtual Result<void> destroy() = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual bool visible() const = 0;
  virtual void set_handlers(WebViewHandlers handlers) = 0;
  virtual WebViewHandlers handlers() const = 0;
  // The window system's handle (0 when there is none).
  virtual std::uintptr_t native_handle() const = 0;
  // The window as it stands now; fails when the window system cannot say.
  virtual Result<WindowState> window_state() const {
    return corvane::fail("the window cannot report its state");
  }
  // Maximizes the window, or gives it its size back when it is maximized.
  virtual Result<void> toggle_maximize() { return corvane::fail("the window cannot be maximized"); }
  // The window's own menu bar, in place of the application's.
  virtual Result<void> set_menu(const Menu& menu) {
    (void)menu;
    return corvane::fail(menus_unavailable);
  }
  // Pops `menu` up over the page, at `at` (physical pixels from the page's
  // top left corner) or where the pointer is.
  virtual Result<void> popup_menu(const Menu& menu, std::optional<std::pair<double, double>> at) {
    (void)menu, (void)at;
    return corvane::fail(menus_unavailable);
  }

  static constexpr const char* menus_unavailable = "menus are not available on this desktop";
};

class Windows {
 public:
  virtual ~Windows() = default;
  virtual Result<std::shared_ptr<WebView>> create(const WindowConfig& config) = 0;
  virtual std::shared_ptr<WebView> find(const std::string& label) const = 0;
  virtual std::vector<std::shared_ptr<WebView>> all() const = 0;
  // Delivers `event` with `payload` to the pages of every window.
  virtual void emit_all(const std::string& event, const nlohmann::json& payload) = 0;
  // The same for the page of the window `label` alone; false when there is none.
  virtual bool emit_to(const std::string& label, const std::string& event,
                       const nlohmann::json& payload) {
    (void)label, (void)event, (void)payload;
    return false;
  }
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // Every monitor, and where the pointer is (physical pixels, virtual screen).
  virtual std::vector<Monitor> monitors() const { return {}; }
  virtual std::optional<std::pair<std::int32_t, std::int32_t>> cursor_position() const {
    return std::nullopt;
  }
  // The menu bar of every window without one of its own, windows made later included.
  virtual Result<void> set_app_menu(const Menu& menu) {
    (void)menu;
    return corvane::fail(WebView::menus_unavailable);
  }
  // Where the person's choices in every menu go.
  virtual void set_menu_choice(MenuChoice choice) { (void)choice; }
  // Whether the person dropped the file at `path` (as written) on a page of
  // the program's own in this run. Files dropped on a window built with
  // `file_drop` are taken from its page: the page gets the event
  // `file_drop_event` with {"paths": [full paths]} instead.
  virtual bool was_dropped(const std::string& path) const {
    (void)path;
    return false;
  }
  static constexpr const char* file_drop_event = "drag-drop";
};

}  // namespace corvane::platform
