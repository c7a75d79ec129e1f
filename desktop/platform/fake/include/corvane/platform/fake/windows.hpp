#pragma once
// In-memory windows that record what the program did to them: navigations,
// evaluated scripts, events, size, position, visibility, focus and menus.
// Handlers the program installs can be fired by the test, and the person's
// choice in a menu made. Failures are injected by operation name
// ("navigate", "evaluate_script", "show", "focus", "unminimize",
// "set_inner_size", "set_position", "current_url", "create", "set_menu",
// "popup_menu", "set_app_menu", ...).
// Any thread; the records are copies.

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "corvane/platform/event_loop.hpp"
#include "corvane/platform/fake/failures.hpp"
#include "corvane/platform/web_view.hpp"

namespace corvane::platform::fake {

class FakeWindows;

class FakeWebView final : public WebView {
 public:
  FakeWebView(FakeWindows& owner, WindowConfig config);

  const std::string& label() const override { return label_; }
  Result<std::string> current_url() const override;
  Result<void> navigate(const std::string& url) override;
  Result<void> reload() override;
  Result<void> evaluate_script(const std::string& script) override;
  Result<void> set_title(const std::string& title) override;
  Result<void> set_inner_size(double width, double height) override;
  Result<void> set_position(double x, double y) override;
  Result<void> unminimize() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override;
  Result<void> destroy() override;
  std::optional<Monitor> current_monitor() const override;
  bool visible() const override;
  void set_handlers(WebViewHandlers handlers) override;
  WebViewHandlers handlers() const override;
  std::uintptr_t native_handle() const override { return handle_; }
  Result<void> set_menu(const Menu& menu) override;
  Result<void> popup_menu(const Menu& menu, std::optional<std::pair<double, double>> at) override;

  // What the program did, in order: "navigate <url>", "show", "focus", ...
  std::vector<std::string> operations() const;
  std::vector<std::string> scripts() const;
  WindowConfig config() const;
  struct Geometry {
    double x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry() const;
  bool minimized() const;
  bool destroyed() const;
  std::optional<Menu> menu() const;   // its own menu bar
  std::optional<Menu> popup() const;  // the menu popped up last

  // Test controls.
  void set_url(std::string url);  // the page moved by itself
  // A page of this view met an authentication challenge: the handler's
  // answer, asked with the current address as the document (none when
  // "current_url" fails); no handler leaves it to the web view.
  WebViewHandlers::AuthAnswer raise_basic_auth(std::string request_url, std::string challenge);
  void set_minimized(bool minimized);
  void set_monitor(std::optional<Monitor> monitor);
  Failures failures;

 private:
  Result<void> record(const std::string& operation, const std::string& detail = {});

  FakeWindows& owner_;
  const std::string label_;
  const std::uintptr_t handle_;
  mutable std::mutex mutex_;
  WindowConfig config_;
  std::string url_;
  Geometry geometry_;
  bool visible_;
  bool minimized_ = false;
  bool destroyed_ = false;
  std::optional<Monitor> monitor_;
  std::vector<std::string> operations_;
  std::vector<std::string> scripts_;
  WebViewHandlers handlers_;
  std::optional<Menu> menu_, popup_;
};

class FakeWindows final : public Windows {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
    std::string target{};  // empty: every window
  };

  Result<std::shared_ptr<WebView>> create(const WindowConfig& config) override;
  std::shared_ptr<WebView> find(const std::string& label) const override;
  std::vector<std::shared_ptr<WebView>> all() const override;
  void emit_all(const std::string& event, const nlohmann::json& payload) override;
  bool emit_to(const std::string& label, const std::string& event,
               const nlohmann::json& payload) override;
  std::optional<Monitor> primary_monitor() const override;
  Result<void> set_app_menu(const Menu& menu) override;
  void set_menu_choice(MenuChoice choice) override;
  bool was_dropped(const std::string& path) const override;

  std::shared_ptr<FakeWebView> fake(const std::string& label) const;
  // A window that exists before the program looks (as one the page opened).
  std::shared_ptr<FakeWebView> open(WindowConfig config);
  std::vector<Event> events() const;
  void set_primary_monitor(std::optional<Monitor> monitor);
  void forget(const std::string& label);
  std::optional<Menu> app_menu() const;
  // The person chooses entry `id` in a menu of window `label`; false when
  // the program took no choices.
  bool choose(const std::string& label, std::uint32_t id);
  // The person drops `paths` on window `label` (built with `file_drop`):
  // when it shows the program's own page they count as dropped and the page
  // gets the drop event; false when they do not.
  bool drop_files(const std::string& label, const std::vector<std::string>& paths);
  Failures failures;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeWebView>> windows_;
  std::vector<Event> events_;
  std::optional<Monitor> primary_{Monitor{0, 0, 1920, 1080, 1}};
  std::uintptr_t next_handle_ = 0x1000;
  std::optional<Menu> app_menu_;
  MenuChoice choice_;
  std::set<std::string> dropped_;
  friend class FakeWebView;
};

// Runs queued work when the test says so, on the test's thread.
class FakeEventLoop final : public EventLoop {
 public:
  bool run_on_ui(std::function<void()> work) override;
  // Runs everything queued so far (and what that queues); returns how many ran.
  std::size_t drain();
  // Runs the oldest queued work alone; false when nothing was queued.
  bool run_next();
  void stop();  // later work is refused, as when the loop has ended

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  bool stopped_ = false;
};

}  // namespace corvane::platform::fake
