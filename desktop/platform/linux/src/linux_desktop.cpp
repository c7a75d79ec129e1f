#include "corvane/platform/linux/linux_desktop.hpp"

namespace corvane::platform::linux_desktop {

Result<std::unique_ptr<LinuxDesktop>> LinuxDesktop::open(const Identity& identity,
                                                         const Assets& assets,
                                                         const Bridge& bridge) {
  auto app = GtkApp::open();
  if (!app) return std::unexpected(app.error());
  return std::unique_ptr<LinuxDesktop>(new LinuxDesktop(std::move(*app), identity, assets, bridge));
}

LinuxDesktop::LinuxDesktop(std::unique_ptr<GtkApp> app, const Identity& identity,
                           const Assets& assets, const Bridge& bridge)
    : app_(std::move(app)),
      windows_(*app_, assets, bridge),
      dialogs_(*app_, windows_),
      folders_(identity.app_id),
      credentials_(identity.app_id),
      clipboard_(*app_),
      deep_links_(identity.app_id, identity.display_name),
      registry_(deep_links_),
      single_instance_(*app_, identity.app_id) {}

Desktop LinuxDesktop::desktop() {
  return {windows_, *app_,  dialogs_,    folders_,  credentials_, clipboard_,
          shell_,   power_, deep_links_, registry_, processes_};
}

}  // namespace corvane::platform::linux_desktop
