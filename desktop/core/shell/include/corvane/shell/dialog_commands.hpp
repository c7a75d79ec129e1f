#pragma once
// The dialog plugin's message command for the page, "plugin:dialog|message"
// (what the page's alert sends): a non-blocking message dialog owned by the
// calling window, with "message", an optional "title" (the product name
// when absent) and an optional "kind" ("info", "warning", "error"). It
// answers true when the person pressed its button and false when the dialog
// was closed otherwise.

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/dialogs.hpp"

namespace corvane::shell {

// `dialogs` must outlive the bridge's use of the command.
Result<void> add_dialog_commands(platform::Bridge& bridge, platform::Dialogs& dialogs);

}  // namespace corvane::shell
