#pragma once
// The page's commands on saved downloads and local folders:
// `get_downloaded_file` and `reveal_downloaded_file` ({downloadId}, answered
// from a worker of the shared runtime: true or false) and `reveal_in_folder`
// ({path}, answered on the UI thread: null). They read or show paths on
// this computer, so only the window "main" on the program's own origin may
// call them. A reveal that fails is "无法打开文件夹：" + reason.

#include <string_view>

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"

namespace corvane::delivery {

inline constexpr std::string_view not_main_page_for_files = "仅主页面可访问本机文件";

// Registers them on `app.bridge`; they reach `app.desktop` and the managed
// `SavedDownloads` when called. Fails when a name is taken already.
Result<void> add_saved_download_commands(host::Host& app);

}  // namespace corvane::delivery
