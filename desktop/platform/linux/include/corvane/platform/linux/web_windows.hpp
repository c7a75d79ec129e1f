#pragma once
// Windows and web views over GTK and WebKitGTK. The program's pages are
// served from `Assets` through the "corvane" URI scheme; the page reaches
// the command bridge through a reply-capable script message handler, whose
// replies carry the answers; events come back by script evaluation; a byte
// answer waits under a token of its own that only the answered web view can
// fetch, once, through the scheme.
// Files dropped on a window built with `file_drop` are taken from its page
// and, on the program's own page, handed to it as the drop event. Owned by
// the UI thread: create, call and destroy it there.

#include <map>
#include <memory>

#include "corvane/platform/assets.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/web_view.hpp"

namespace corvane::platform::linux_desktop {

class WebWindows final : public Windows {
 public:
  // `bridge` and `assets` must outlive this object.
  WebWindows(GtkApp& app, const Assets& assets, const Bridge& bridge);
  ~WebWindows() override;

  Result<std::shared_ptr<WebView>> create(const WindowConfig& config) override;
  std::shared_ptr<WebView> find(const std::string& label) const override;
  std::vector<std::shared_ptr<WebView>> all() const override;
  void emit_all(const std::string& event, const nlohmann::json& payload) override;
  bool emit_to(const std::string& label, const std::string& event,
               const nlohmann::json& payload) override;
  std::optional<Monitor> primary_monitor() const override;
  std::vector<Monitor> monitors() const override;
  std::optional<std::pair<std::int32_t, std::int32_t>> cursor_position() const override;
  Result<void> set_app_menu(const Menu& menu) override;
  void set_menu_choice(MenuChoice choice) override;
  bool was_dropped(const std::string& path) const override;

  // Takes a picture of the window's page as PNG (for tests and a person's eyes).
  // `done` runs on the UI thread.
  void snapshot_png(const std::string& label, const std::string& file,
                    std::function<void(Result<void>)> done);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace corvane::platform::linux_desktop
