#pragma once
// The set-up hook, run once on the loop's thread when the loop starts, in
// this order: the main window built hidden from its configuration entry
// (the only failure that ends start-up, "缺少主窗口配置" when there is no
// entry), the meeting lifecycle thread, the deep-link scheme's registration,
// opened links handed to sign-in, computer control's persistent id, its
// desktop check and its overlay (queued for the loop, with the shared state
// in its context), the renderer watcher queued for the main web view, and
// the main window placed, shown and focused, its handle then given to the
// overlay's context. Other failures go to standard error or into a state.

#include "corvane/shell/startup.hpp"

namespace corvane::shell {

Result<void> setup_hook(Application& app);

// The main window's settings from its configuration entry.
platform::WindowConfig main_window_config(const WindowEntry& entry);

}  // namespace corvane::shell
