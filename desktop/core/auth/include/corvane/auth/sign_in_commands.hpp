#pragma once
// The page's sign-in commands and the program's end of the redirect.
//
// `sign_in` prepares a PKCE authorization request, makes it the pending
// sign-in (replacing any earlier one), schedules the sign-in window and
// answers null; the outcome reaches the page later through
// `window.__nativeAuth__`. Its own refusals: "登录状态异常，请重启应用" (the
// state's lock is broken) and "登录地址不合法：…".
// `sign_out` unbinds the account from print preparation and the printer LAN
// bridge, drops the pending sign-in, leaves the marker that makes the next
// sign-in ask for a fresh login and answers null.
// Both act on the account and answer only the window "main" showing the
// program's own page.
//
// Both run on the UI thread and answer before the call returns.

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"

namespace corvane::auth {

inline constexpr const char* sign_in_state_broken = "登录状态异常，请重启应用";
inline constexpr const char* sign_in_caller_refused = "仅主界面可以登录或退出登录";

// Registers both commands on `app.bridge` and takes the addresses that come
// back through the deep-link scheme (`app.sign_in_callback`); fails when a
// name is taken already.
Result<void> add_sign_in(host::Host& app);

}  // namespace corvane::auth
