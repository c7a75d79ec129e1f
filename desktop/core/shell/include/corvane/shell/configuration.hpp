#pragma once
// The program's whole configuration, built into it: application values, the
// one window entry, the plugins' settings, the package information, the
// window icon and the embedded front end. Start-up builds it once and changes
// two things (the main window's creation flag, the asset source); everything
// else is read-only afterwards.

#include <array>
#include <span>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/asset_set.hpp"
#include "corvane/shell/page_permissions.hpp"

namespace corvane::shell {

struct WindowEntry {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Pelicorn";
  double width = 1200, height = 800;
  std::optional<double> min_width = 480, min_height = 480;
  std::optional<double> max_width{}, max_height{};
  std::optional<double> x{}, y{};
  bool center = false;
  bool create = true;  // start-up sets it to false: set-up builds the window
  bool visible = false;
  bool focus = true, focusable = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true;
  bool maximized = false, fullscreen = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool drag_drop = true, zoom_hotkeys = false, browser_extensions = false, incognito = false;
  bool javascript = true, use_https_scheme = false;
};

struct PackageInfo {
  std::string name = "Pelicorn";
  std::uint32_t major = 0, minor = 0, patch = 0;
  std::string authors = "Harrowin";
  std::string description = "Pelicorn Windows 客户端";
  std::string crate_name = "corvane";
};

struct Configuration {
  std::string product_name = "Pelicorn";
  std::string version = "1.5.5";
  std::string identifier = "com.harrowin.corvane";
  std::string frontend_dist = "../../android/h5/dist/build/h5";
  std::optional<std::string> csp{};
  std::vector<std::string> bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                           "icons/icon.ico"};
  std::vector<WindowEntry> windows = {WindowEntry{}};
  nlohmann::ordered_json plugins;
};

struct GeneratedContext {
  Configuration config;
  PackageInfo package;
  std::span<const std::uint8_t> icon_rgba;  // 32 x 32, every pixel opaque
  std::unique_ptr<platform::AssetSet> assets;
  PagePermissions permissions;
};

// Builds the context around `embedded`. Can fail only by running out of memory (it throws then).
GeneratedContext generated_context(std::unique_ptr<platform::AssetSet> embedded);

// The schemes of the deep-link plugin's settings.
std::vector<std::string> deep_link_schemes(const Configuration& config);

}  // namespace corvane::shell
