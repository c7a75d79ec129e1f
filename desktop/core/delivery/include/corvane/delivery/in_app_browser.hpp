#pragma once
// Outside web pages the page links to open in the program's one browser
// window, labelled "browser": `open_link` ({url}) creates it on first use
// (titled with the address's host, fitted to its monitor) and afterwards
// navigates it and brings it to the front; it answers null.
//
// Only http and https addresses are opened, and the window stays on the
// web: its navigation handler (asked for frames too) lets through only
// http, https and the page-made "about:", "data:" and "blob:" addresses,
// so it never shows the program's own origin, whose pages may call the
// program's commands, nor this computer's files.
//
// Runs within the call, on the UI thread, where windows belong. Refusals:
// "链接地址不合法", "只能打开 http/https 链接", and the window system's own
// text when it refuses to navigate or to build the window.

#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/web_view.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::delivery::browser {

inline constexpr std::string_view window_label = "browser";
inline constexpr std::string_view address_invalid = "链接地址不合法";
inline constexpr std::string_view scheme_refused = "只能打开 http/https 链接";

// What the browser window may navigate to, in its top frame or any other.
bool stays_on_web(std::string_view url);

// UI thread.
Result<void> open_link(platform::Windows& windows, const std::string& url);

platform::Command open_link_command(host::Host& app);

}  // namespace corvane::delivery::browser
