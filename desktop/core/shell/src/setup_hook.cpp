#include "corvane/shell/setup_hook.hpp"

#include "corvane/platform/origin.hpp"

namespace corvane::shell {

platform::WindowConfig main_window_config(const WindowEntry& entry) {
  platform::WindowConfig config;
  config.label = entry.label;
  config.url = std::string(platform::local_origin) + "/" + entry.url;
  config.title = entry.title;
  config.width = entry.width;
  config.height = entry.height;
  config.min_width = entry.min_width;
  config.min_height = entry.min_height;
  config.visible = entry.visible;
  config.resizable = entry.resizable;
  config.file_drop = entry.drag_drop;
  return config;
}

Result<void> setup_hook(Application& app) {
  const auto& entries = app.context->config.windows;
  const auto entry = std::ranges::find(entries, std::string("main"), &WindowEntry::label);
  if (entry == entries.end()) return corvane::fail("no main window entry");
  auto window = app.windows->create(main_window_config(*entry));
  if (!window) return std::unexpected(window.error());
  (void)(*window)->show();
  (void)(*window)->focus();
  return {};
}

}  // namespace corvane::shell
