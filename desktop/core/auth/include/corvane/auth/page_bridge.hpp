#pragma once
// How sign-in outcomes reach the page: one script evaluated in the main
// window, calling the page's `window.__nativeAuth__.resolve` or `.reject`
// when the page defines that object (a page without it ignores the script).
// The scripts are queued to the UI thread and nobody waits for them; when
// there is no main window showing the program's own page they are dropped
// (a resolved record carries the account's access token). Any thread.

#include <string>

#include "corvane/host/host.hpp"

namespace corvane::auth {

inline constexpr const char* sign_in_failed = "登录失败";

// The page's call for a failure: `message` as a JSON string.
std::string reject_script(const std::string& message);
// The page's call for a signed-in account: `record_json` as written.
std::string resolve_script(const std::string& record_json);

// Evaluates `script` in the main window; errors are ignored.
void eval_in_main_window(host::Host& app, std::string script);
void reject_page_sign_in(host::Host& app, const std::string& message);

}  // namespace corvane::auth
