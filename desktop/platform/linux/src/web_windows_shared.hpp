#pragma once
// What the windows of one WebWindows share: the application, the pages'
// assets, the bridge, the web context and the windows by label, with the
// byte answers and dropped files of this run. UI thread only.

#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvane/platform/linux/web_windows.hpp"

namespace corvane::platform::linux_desktop {

class GtkWebView;

struct WebWindows::Shared {
  GtkApp& app;
  const Assets& assets;
  const Bridge& bridge;
  WebKitWebContext* context = nullptr;
  // What the replies to the pages' calls are made in (values only cross as text).
  JSCContext* reply_values = nullptr;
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

}  // namespace corvane::platform::linux_desktop
