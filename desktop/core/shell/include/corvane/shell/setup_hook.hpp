#pragma once
// The set-up hook, run once on the loop's thread when the loop starts: it
// builds the main window hidden from its configuration entry, then shows and
// focuses it.

#include "corvane/shell/startup.hpp"

namespace corvane::shell {

Result<void> setup_hook(Application& app);

// The main window's settings from its configuration entry.
platform::WindowConfig main_window_config(const WindowEntry& entry);

}  // namespace corvane::shell
