#pragma once
// The local content origin: where the web view is served the program's own
// pages. The Linux web view serves them through a custom URI scheme of its
// own, so the origin is that scheme on the host "localhost", with no port.

#include <string_view>

#include "corvane/platform/web_view.hpp"

namespace corvane::platform {

inline constexpr std::string_view local_scheme = "corvane";
inline constexpr std::string_view local_host = "localhost";
inline constexpr std::string_view local_origin = "corvane://localhost";

// A page the program serves itself, written plainly: the local scheme and
// host with no port, user name or password (path, query and fragment may be
// anything).
bool is_own_front_end(std::string_view address);

// The window "main" showing such a page; false as well when its address
// cannot be read. What the commands that touch local files or act for the
// account ask of their caller.
bool is_main_front_end(const WebView& window);

}  // namespace corvane::platform
