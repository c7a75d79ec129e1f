#pragma once
// Which document a web view's authentication challenge belongs to. From the
// start of a main-frame load until it commits, the view's address still
// names the document before, while the request being challenged may be the
// new document's own: then the document is not known, and nothing is given.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace corvane::platform::linux_desktop {

// Follows `view`'s main-frame loads from now on, for as long as it lives.
void watch_provisional_loads(WebKitWebView* view);

// The committed document's address; nothing while a main-frame load is
// provisional or when the view has no address.
std::optional<std::string> challenged_document(WebKitWebView* view);

}  // namespace corvane::platform::linux_desktop
