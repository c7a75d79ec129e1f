#pragma once
// The in-app sign-in window ("auth"): it shows the sign-in service's page,
// catches the redirect to the program's scheme, watches the page's loads
// and ends its attempt when it fails or is closed. Everything the window
// does carries its attempt's `state` and acts only while that attempt is
// still the pending one, so a newer attempt silences an older window.
//
// Threads: windows belong to the UI thread; these functions queue their
// window work there and may be called from any thread, except the handlers
// (`intercept_redirect`, `on_sign_in_window_event`), which the window calls
// on the UI thread.

#include <string>

#include "corvane/host/host.hpp"

namespace corvane::auth {

inline constexpr const char* sign_in_window_label = "auth";
inline constexpr const char* window_not_opened = "无法打开登录窗口：";
inline constexpr const char* page_not_opened = "无法打开登录页面，请重试";
inline constexpr const char* sign_in_cancelled = "已取消登录";

// Closes an earlier sign-in window, opens a new one on "about:blank" with
// its handlers and load watch, then navigates it to `authorization_url`.
// A failure ends the attempt through `fail_sign_in`.
void open_sign_in_window(host::Host& app, std::string authorization_url, std::string state);

// Asks an open sign-in window to close; nobody waits for it.
void close_sign_in_window(host::Host& app);

// Ends attempt `state` with `message` when it is still pending: the window
// closes and the page's sign-in is rejected. Otherwise nothing.
void fail_sign_in(host::Host& app, const std::string& state, const std::string& message);

// The window's navigation decision: an address of the program's scheme is
// handed to the redirect handler as a task and refused; the rest may load.
bool intercept_redirect(host::Host& app, const std::string& url);

// The window of attempt `state` is gone: a still pending attempt is cancelled.
void on_sign_in_window_event(host::Host& app, const std::string& state);

}  // namespace corvane::auth
