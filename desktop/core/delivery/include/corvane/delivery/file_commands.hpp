#pragma once
// The page's commands that hand files between this computer and the page:
// `share_file`, `open_external_file`, `save_text_file`, `read_dropped_file`,
// `read_clipboard_files` and `open_link` (see their own headers).

#include "corvane/error.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::delivery {

// Registers them on `app.bridge`; they reach `app.desktop` when called.
// Fails when a name is taken already.
Result<void> add_file_commands(host::Host& app);

}  // namespace corvane::delivery
