#pragma once
// The page's commands of the installer path (see update_commands.hpp for
// what each answers). They keep their state in one `InstallerUpdates`,
// registered among the managed states.

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"

namespace corvane::update {

// Registers the state and the commands; fails when either is there already.
Result<void> add_installer_commands(host::Host& app);

}  // namespace corvane::update
