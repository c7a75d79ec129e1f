#pragma once
// The program's own commands on the bridge. The bridge matches names exactly
// (case, blanks and all) and reads the declared arguments before a body
// runs; the shell answers `app_version` itself, the subsystems register
// theirs. Synchronous ones answer on the UI thread before the call returns.

#include "corvane/error.hpp"
#include "corvane/shell/startup.hpp"

namespace corvane::shell {

// Registers them on `app.bridge`; fails when a name is taken already.
Result<void> add_own_commands(Application& app);

}  // namespace corvane::shell
