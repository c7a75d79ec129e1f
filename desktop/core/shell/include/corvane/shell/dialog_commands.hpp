#pragma once
// The dialog plugin's message command for the page, "plugin:dialog|message"
// (what the page's alert sends): a non-blocking message dialog owned by the
// calling window, with "message", an optional "title" (the product name
// when absent), an optional "kind" ("info", "warning", "error") and
// optional "buttons": "Ok" (one button, the default) or "OkCancel" (what the
// page's confirm sends). It answers true when the person pressed the first
// button and false when they chose the other or closed the dialog.

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/dialogs.hpp"

namespace corvane::shell {

// `dialogs` must outlive the bridge's use of the command.
Result<void> add_dialog_commands(platform::Bridge& bridge, platform::Dialogs& dialogs);

}  // namespace corvane::shell
