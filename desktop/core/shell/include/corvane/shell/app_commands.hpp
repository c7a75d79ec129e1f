#pragma once
// The built-in app, event and deep-link commands of the main page, and the
// tray group, which this desktop cannot serve. Answers (plain JSON, see
// docs/commands.md):
// - app: `version`, `name`, `identifier` and `framework_version` as texts,
//   `bundle_type` null (the program is not an installer bundle here),
//   `supports_multiple_windows` true; `register_listener` ({event, handler})
//   answers the listener's id and `remove_listener` ({event, id}) null. The
//   application events they are for do not occur on a desktop.
// - event: `listen` ({event, handler}) answers the listener's id, `unlisten`
//   ({event, eventId}) null; `emit` ({event, payload}) delivers to every
//   page, `emit_to` ({target, event, payload}, the target a window label or
//   {label}) to that window's page only ("window not found: <label>").
// - deep-link: `get_current`, the list of the current link, or null.
// - tray: every command fails with `tray_unavailable`.
// UI thread, as every bridge call.

#include <string>

#include "corvane/error.hpp"
#include "corvane/shell/startup.hpp"

namespace corvane::shell {

inline constexpr const char* tray_unavailable =
    "this desktop has no system tray to show an icon in";

// `framework_version`: the version of the web view under the program.
Result<void> add_app_commands(Application& app, std::string framework_version);

}  // namespace corvane::shell
