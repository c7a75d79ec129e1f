#pragma once
// Which page may drive an update: only the window "main" showing the
// program's own front end (the local content origin, no user, password or
// port; path, query and fragment do not matter). UI thread, as the web view.

#include "corvane/error.hpp"
#include "corvane/platform/web_view.hpp"

namespace corvane::update {

inline constexpr const char* page_unknown = "无法确认页面来源";
inline constexpr const char* page_not_allowed = "不允许此页面管理更新";

// Fails with `page_unknown` when the page's address cannot be read, with
// `page_not_allowed` for any other page.
Result<void> page_scheme_allowed(const platform::WebView& window);

}  // namespace corvane::update
