#pragma once
// The built-in file dialogs of the main page: `plugin:dialog|open` and
// `plugin:dialog|save`, each with an optional `options` object (`title`,
// `defaultPath`, `filters` [{name, extensions}], and for open `multiple`).
// The dialog is shown from a worker while the call waits. Answers: the
// chosen path (a list of it when `multiple` was asked), or null when the
// person dismissed the dialog; a dialog that could not be shown, or a
// choice that is no local path, fails with the system's text. Choosing a
// folder (`directory`) fails with "choosing a folder is not available".

#include "corvane/error.hpp"
#include "corvane/shell/startup.hpp"

namespace corvane::shell {

Result<void> add_file_dialog_commands(Application& app);

}  // namespace corvane::shell
