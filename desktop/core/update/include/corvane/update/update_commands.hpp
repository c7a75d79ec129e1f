#pragma once
// The page's commands of the front-end bundle path, all answered on the UI
// thread before the call returns:
// - `h5_update_status`: how bundle updates stand; any window, no file read.
// - `activate_h5_update` (`automatic`: boolean): refused with
//   `bundle_updates_off` after the caller check, as bundle updates are off.
// - `h5_boot_ready`: the page booted; ends the trial of the active bundle
//   when it is the one loaded for this run. Null, or the caller check's,
//   the locks' or the bundle record's message.
// The last two admit only `page_scheme_allowed` callers.

#include "corvane/error.hpp"
#include "corvane/shell/startup.hpp"

namespace corvane::update {

inline constexpr const char* bundle_updates_off = "资源更新未启用";

// Registers them on `app.bridge`; they reach the data folder through
// `app.desktop` when called. Fails when a name is taken already.
Result<void> add_update_commands(shell::Application& app);

}  // namespace corvane::update
