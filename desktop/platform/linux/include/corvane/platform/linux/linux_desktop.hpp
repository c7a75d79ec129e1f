#pragma once
// Every Linux facility of the program, made together on the UI thread after
// the display is open, and the `Desktop` bundle over them. The single-instance
// check is kept beside the bundle: only start-up uses it.

#include <memory>

#include "corvane/platform/desktop.hpp"
#include "corvane/platform/linux/desktop_shell.hpp"
#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/gtk_clipboard.hpp"
#include "corvane/platform/linux/gtk_dialogs.hpp"
#include "corvane/platform/linux/linux_registry.hpp"
#include "corvane/platform/linux/logind_power.hpp"
#include "corvane/platform/linux/posix_processes.hpp"
#include "corvane/platform/linux/secret_store.hpp"
#include "corvane/platform/linux/single_instance.hpp"
#include "corvane/platform/linux/web_windows.hpp"
#include "corvane/platform/linux/xdg_deep_links.hpp"
#include "corvane/platform/linux/xdg_folders.hpp"

namespace corvane::platform::linux_desktop {

struct Identity {
  std::string app_id;        // reverse-domain identifier: folders, keyring schema, instance lock
  std::string display_name;  // what the desktop shows
};

class LinuxDesktop {
 public:
  // `assets` and `bridge` must outlive the object. Fails when no display opens.
  static Result<std::unique_ptr<LinuxDesktop>> open(const Identity& identity, const Assets& assets,
                                                    const Bridge& bridge);
  Desktop desktop();
  GtkApp& app() { return *app_; }
  WebWindows& windows() { return windows_; }
  SingleInstance& single_instance() { return single_instance_; }

 private:
  LinuxDesktop(std::unique_ptr<GtkApp> app, const Identity& identity, const Assets& assets,
               const Bridge& bridge);

  std::unique_ptr<GtkApp> app_;
  WebWindows windows_;
  GtkDialogs dialogs_;
  XdgFolders folders_;
  SecretStore credentials_;
  GtkFileClipboard clipboard_;
  GioShell shell_;
  LogindPower power_;
  XdgDeepLinks deep_links_;
  LinuxRegistry registry_;
  PosixProcesses processes_;
  LockAndSocket single_instance_;
};

}  // namespace corvane::platform::linux_desktop
