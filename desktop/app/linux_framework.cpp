/*
 * Builds the Linux side of the application and runs its loop. The build opens the desktop,
 * registers the command groups on the bridge and claims the single instance; after that it
 * publishes the windows and services through the application, sets up the assets and creates the
 * configured windows. The first step that fails returns its error and ends the build. Running
 * needs a successful build before it, because the loop belongs to the desktop stored there.
 */
#include "linux_framework.hpp"

#include <cstdlib>

#include <webkit2/webkit2.h>

#include "corvane/platform/linux/pixbuf_images.hpp"
#include "corvane/shell/app_commands.hpp"
#include "corvane/shell/dialog_commands.hpp"
#include "corvane/shell/file_dialog_commands.hpp"
#include "corvane/shell/image_commands.hpp"
#include "corvane/shell/menu_commands.hpp"
#include "corvane/shell/opener_commands.hpp"
#include "corvane/shell/path_commands.hpp"
#include "corvane/shell/setup_hook.hpp"
#include "corvane/shell/window_commands.hpp"

namespace corvane::app {

// Several callbacks registered here hold app by reference, so it must outlive whatever can still
// call them.
Result<void> LinuxFramework::build(shell::Application& app) {
  auto& context = *app.context;
  auto desktop = platform::linux_desktop::LinuxDesktop::open(
      {context.config.identifier, context.config.product_name}, *context.assets, *app.bridge);
  if (!desktop) return std::unexpected(desktop.error());
  desktop_ = std::move(*desktop);
  const auto services = desktop_->desktop();
  if (auto added = shell::add_opener_commands(*app.bridge, context.permissions, services.shell);
      !added)
    return added;
  if (auto added = shell::add_dialog_commands(*app.bridge, services.dialogs); !added) return added;
  // app.windows is set further down, so the callback reads it when called; a pointer copied here
  // would miss that.
  if (auto added = shell::add_window_commands(*app.bridge, [&app] { return app.windows; }); !added)
    return added;
  if (auto added = shell::add_path_commands(*app.bridge,
                                            [&app]() -> const platform::KnownFolders* {
                                              // Null until app.desktop is set below.
                                              return app.desktop ? &app.desktop->folders : nullptr;
                                            });
      !added)
    return added;
  // Asks the loaded library for its version at run time, joined as major.minor.micro.
  const std::string webkit_version = std::to_string(webkit_get_major_version()) + "." +
                                     std::to_string(webkit_get_minor_version()) + "." +
                                     std::to_string(webkit_get_micro_version());
  if (auto added = shell::add_app_commands(app, webkit_version); !added) return added;
  if (auto added = shell::add_file_dialog_commands(app); !added) return added;
  // Images the page makes serve its menus as icons.
  const auto resources = std::make_shared<shell::ResourceTable>();
  if (auto added = shell::add_image_commands(
          *app.bridge, resources, platform::linux_desktop::decode_image,
          [&app](std::function<void()> work) { app.spawn_blocking(std::move(work)); });
      !added)
    return added;
  if (auto added = shell::add_menu_commands(
          *app.bridge, {resources,
                        [&app] { return app.windows; },
                        platform::linux_desktop::decode_image,
                        {context.config.product_name, context.config.version, "", "", ""}});
      !added)
    return added;
  const auto claimed =
      desktop_->single_instance().claim([&app](std::vector<std::string> args, std::string cwd) {
        shell::on_second_instance(app, args, cwd);
      });
  if (!claimed) return std::unexpected(claimed.error());
  // A later copy has handed its command line over. Nothing of the program
  // runs yet (no window, no thread of its own), so it ends here.
  if (*claimed == platform::SingleInstance::Outcome::handed_over) std::exit(0);
  app.windows = &desktop_->windows();
  // app.desktop keeps a pointer, and services is a local that ends with this function, so the
  // member holds a copy that lasts.
  desktop_services_.emplace(services);
  app.desktop = &*desktop_services_;
  // After the hand-over: only the copy that runs settles on a bundle.
  context.assets->setup();
  for (const auto& entry : context.config.windows)
    if (entry.create) {
      // Entries with create unset get no window here. A failure ends the build, with the windows
      // before it already created.
      if (auto window = app.windows->create(shell::main_window_config(entry)); !window)
        return std::unexpected(window.error());
    }
  // The hook is looked up when this work runs, and having none is fine. Its error cannot become
  // the build's result, so it goes to fatal.
  desktop_->app().run_on_ui([&app] {
    if (!app.setup_hook) return;
    if (auto set_up = app.setup_hook(app); !set_up) shell::Application::fatal(set_up.error().text);
  });
  return {};
}

void LinuxFramework::run(shell::Application&) {
  desktop_->app().run();
}

}  // namespace corvane::app
