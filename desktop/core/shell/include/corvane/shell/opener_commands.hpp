#pragma once
// The opener plugin's commands for the page: "plugin:opener|open_url"
// (within the group's URL scope, through the person's default handler) and
// "plugin:opener|reveal_item_in_dir". Whether a page may call them at all
// is the permission check's business; both answer before the call returns.

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/desktop_services.hpp"
#include "corvane/shell/page_permissions.hpp"

namespace corvane::shell {

// `permissions` and `shell` must outlive the bridge's use of the commands.
Result<void> add_opener_commands(platform::Bridge& bridge, const PagePermissions& permissions,
                                 platform::Shell& shell);

}  // namespace corvane::shell
