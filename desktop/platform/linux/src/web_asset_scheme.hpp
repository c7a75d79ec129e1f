#pragma once
// The program's own URI scheme: its pages' assets, and the byte answers
// waiting as channel data, each served once to the web view it answers.

#include <webkit2/webkit2.h>

namespace corvane::platform::linux_desktop {

// A WebKitURIWebSchemeRequestCallback; `shared` is the WebWindows::Shared.
void serve_asset(WebKitURISchemeRequest* request, gpointer shared);

}  // namespace corvane::platform::linux_desktop
