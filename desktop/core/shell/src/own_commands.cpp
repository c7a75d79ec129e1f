#include "corvane/shell/own_commands.hpp"

#include "corvane/auth/account_commands.hpp"
#include "corvane/auth/sign_in_commands.hpp"
#include "corvane/computer/command.hpp"
#include "corvane/delivery/download_commands.hpp"
#include "corvane/delivery/file_commands.hpp"
#include "corvane/delivery/saved_download_commands.hpp"
#include "corvane/fabrisk/commands.hpp"
#include "corvane/printer3d/print_commands.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/shell/device_info.hpp"
#include "corvane/shell/meeting.hpp"
#include "corvane/update/update_commands.hpp"

namespace corvane::shell {
namespace {

std::string version_text(const PackageInfo& package) {
  return std::to_string(package.major) + "." + std::to_string(package.minor) + "." +
         std::to_string(package.patch);
}

Result<void> add_print_commands(Application& app) {
  auto state = app.states.find<printer3d::PrinterState>();
  if (!state) return corvane::fail("PrinterState is not managed");
  // Another account signs in or none is: the box binding goes.
  app.account_changes.listen([&states = app.states](const std::optional<std::string>&) {
    printer3d::forget_account_binding(states);
  });
  return printer3d::add_print_commands(
      *app.bridge, {.state = std::move(state),
                    .folders = [&app]() -> const platform::KnownFolders* {
                      return app.desktop ? &app.desktop->folders : nullptr;
                    },
                    .spawn_blocking =
                        [&app](std::function<void()> work) { app.spawn_blocking(std::move(work)); },
                    .box =
                        [&app] {
                          return printer3d::BoxAccess{.relay_host = app.settings.relay_host,
                                                      .network = app.settings.network};
                        },
                    .mesh_helper =
                        [&app] {
                          return printer3d::MeshHelperHost{
                              .resource_dir = app.resource_dir,
                              .processes = app.desktop ? &app.desktop->processes : nullptr};
                        },
                    .dialogs = [&app]() -> platform::Dialogs* {
                      return app.desktop ? &app.desktop->dialogs : nullptr;
                    },
                    .add_command =
                        [&app](platform::Command command) {
                          return app.add_command(std::move(command),
                                                 printer3d::helper_thread_failed);
                        }});
}

}  // namespace

Result<void> add_own_commands(Application& app) {
  auto& bridge = *app.bridge;
  if (auto added = bridge.add({"app_version",
                               {},
                               [&app](const platform::Invocation&, platform::Reply reply) {
                                 reply.resolve(version_text(app.context->package));
                               }});
      !added)
    return added;
  if (auto added = bridge.add(meeting::capture_activity_command(app)); !added) return added;
  if (auto added = delivery::download::add_download_commands(app); !added) return added;
  if (auto added = auth::add_account_commands(app); !added) return added;
  if (auto added = delivery::add_saved_download_commands(app); !added) return added;
  if (auto added = delivery::add_file_commands(app); !added) return added;
  if (auto added = update::add_update_commands(app); !added) return added;
  if (auto added = auth::add_sign_in(app); !added) return added;
  if (auto added = printer_lan::add_printer_commands(app); !added) return added;
  if (auto added = add_print_commands(app); !added) return added;
  if (auto added = computer::add_computer_commands(app, [&app] { return app.computer_relay; });
      !added)
    return added;
  if (auto added = bridge.add(
          device_info_command([&app] { return app.desktop ? &app.desktop->registry : nullptr; }));
      !added)
    return added;
  return fabrisk::add_workbench_commands(app);
}

}  // namespace corvane::shell
