#pragma once
// The page's update commands.
//
// The installer path; "main page" is `page_scheme_allowed`, checked on the
// UI thread before anything else but argument errors (the members of
// `snapshot` and `candidate` are checked like arguments):
// - `update_listing` (`url`: optional text): the release listing as one
//   text, fetched on a worker; any window.
// - `download_update` (`url`, `name`, optional `sha256` and `signature`):
//   downloads, verifies and prepares an installer on a worker, with
//   `update-progress` events; its path. Main page.
// - `pending_update` (`name`, optional `sha256`, `signature`, `size`): the
//   path of an installer prepared earlier that matches all given, else
//   null (also while another installer operation runs). Main page.
// - `apply_update` (`path`, `automatic`, `expectedVersion`): refused at
//   once when automatic; else starts the installer on a worker and ends the
//   program; null. Main page.
// - `set_update_activity` (`snapshot`): {accepted, installing}. Main page.
// - `set_update_candidate` (`candidate`: object or null): null. Main page.
// - `set_automatic_updates` (`enabled`): writes "automatic-install.json";
//   null. Main page.
// - `update_capabilities`: what this shell offers; any window.
//
// The front-end bundle path, all answered on the UI thread before the call
// returns:
// - `h5_update_status`: how bundle updates stand; any window, no file read.
// - `activate_h5_update` (`automatic`: boolean): refused with
//   `bundle_updates_off` after the caller check, as bundle updates are off.
// - `h5_boot_ready`: the page booted; ends the trial of the active bundle
//   when it is the one loaded for this run. Null, or the caller check's,
//   the locks' or the bundle record's message.
// The last two admit only `page_scheme_allowed` callers.

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"

namespace corvane::update {

inline constexpr const char* bundle_updates_off = "资源更新未启用";

// Registers them on `app.bridge` (and the installer path's state among the
// managed states); they reach the data folder through `app.desktop` when
// called. Fails when a name or the state is taken already.
Result<void> add_update_commands(host::Host& app);

}  // namespace corvane::update
