#pragma once
// The main window's page comes back by itself when its renderer process
// dies: one reload per crash while crashes stay at least 60 s apart. A crash
// sooner than that, or a reload that cannot be started, gives up for the
// rest of the run with one warning dialog ("页面运行异常"); later crashes are
// ignored. Every decision is appended as "<seconds> webview_renderer_exit
// recovery=<reload|reload_failed|stopped>" to "webview-recovery.log" in the
// program's local log folder, by a blocking task, so the UI thread never
// waits for the disk. Other process failures change nothing.
// The watcher runs on the UI thread; clocks are injectable.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "corvane/platform/desktop.hpp"

namespace corvane::shell::webview_recovery {

inline constexpr std::chrono::seconds min_spacing{60};

struct Clocks {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::chrono::system_clock::time_point()> system = [] {
    return std::chrono::system_clock::now();
  };
};

struct Services {
  platform::Windows& windows;
  platform::Dialogs& dialogs;
  platform::EventLoop& loop;
  const platform::KnownFolders& folders;
  std::function<void(std::function<void()>)> spawn_blocking;
  Clocks clocks{};
};

// Adds the watcher to `window`'s handlers, keeping the others.
void install(const std::shared_ptr<platform::WebView>& window, Services services);

// One log line, line feed included.
std::string log_line(std::chrono::system_clock::time_point when, std::string_view action);

}  // namespace corvane::shell::webview_recovery
