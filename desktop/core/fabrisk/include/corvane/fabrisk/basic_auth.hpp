#pragma once
// Answering the workbench service's Basic challenges in the main web view,
// so that its page never sees a password: a challenge that begins with
// `Basic realm="fabrisk-` is the workbench's and gets the role password of
// its port, or is cancelled when any check fails (never a prompt); every
// other challenge is left to the web view. Runs on the UI thread and never
// waits: a launch holding the service lock means no answer.

#include <optional>
#include <string>
#include <string_view>

#include "corvane/fabrisk/runtime.hpp"
#include "corvane/platform/web_view.hpp"

namespace corvane::fabrisk {

// The user name every answer carries.
inline constexpr std::string_view workbench_user = "corvane";

// The password for `challenge` of a request to `request_url` from a page at
// `page_url`: only for the program's own page, plain http to 127.0.0.1 on a
// port the current, running service has a grant for, with exactly that
// port's realm. Nothing otherwise.
std::optional<std::string> credentials_for(Guarded<std::optional<RunningService>>& service,
                                           Guarded<Session>& session,
                                           const std::optional<std::string>& page_url,
                                           std::string_view request_url,
                                           std::string_view challenge);

// The handler's answer for one challenge of the main web view.
platform::WebViewHandlers::AuthAnswer answer_basic_auth(
    const Runtime& runtime, const platform::WebViewHandlers::AuthRequest& request);

// Adds the handler to `main`'s handlers (its others kept) with copies of the
// runtime's handles, then marks `auth_ready`.
void register_workbench_auth_hook(platform::WebView& main, const Runtime& runtime);

}  // namespace corvane::fabrisk
