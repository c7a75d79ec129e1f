#include "corvane/shell/setup_hook.hpp"

#include <cstdio>

#include "corvane/computer/identity.hpp"
#include "corvane/computer/native_executor.hpp"
#include "corvane/computer/overlay.hpp"
#include "corvane/computer/transport.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/fabrisk/basic_auth.hpp"
#include "corvane/fabrisk/session.hpp"
#include "corvane/host/window_placement.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/shell/meeting.hpp"
#include "corvane/shell/url_scheme.hpp"
#include "corvane/shell/webview_recovery.hpp"
#include "corvane/shell/window_events.hpp"
#include "corvane/url.hpp"

namespace corvane::shell {

platform::WindowConfig main_window_config(const WindowEntry& entry) {
  platform::WindowConfig config;
  config.label = entry.label;
  config.url = std::string(platform::local_origin) + "/" + entry.url;
  config.title = entry.title;
  config.width = entry.width;
  config.height = entry.height;
  config.min_width = entry.min_width;
  config.min_height = entry.min_height;
  config.visible = entry.visible;
  config.resizable = entry.resizable;
  config.file_drop = entry.drag_drop;
  return config;
}

namespace {

Result<void> ensure_main_window(Application& app) {
  auto& windows = app.desktop->windows;
  auto main = windows.find("main");
  if (!main) {
    const auto& entries = app.context->config.windows;
    const auto entry = std::ranges::find(entries, std::string("main"), &WindowEntry::label);
    if (entry == entries.end()) return corvane::fail("缺少主窗口配置");
    auto built = windows.create(main_window_config(*entry));
    if (!built) return std::unexpected(built.error());
    main = *built;
  }
  // The window-event handler acts on the main window alone.
  attach_window_events(app, main);
  return {};
}

void register_scheme(Application& app) {
  const auto schemes = deep_link_schemes(app.context->config);
  if (schemes.empty()) return;
  const std::string& scheme = schemes.front();
  const auto program = app.program_path();
  const auto registered = program ? register_url_scheme(app.desktop->registry, scheme,
                                                        app.context->config.identifier, *program)
                                  : Result<void>(std::unexpected(program.error()));
  if (!registered)
    std::fprintf(stderr, "[auth] 注册 %s 失败，登录回跳可能收不到: %s\n", scheme.c_str(),
                 registered.error().text.c_str());
}

// The opened-URL event's payload must be an array of addresses; anything else is ignored whole.
void hand_links_to_sign_in(Application& app, const nlohmann::json& payload) {
  if (!payload.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& item : payload) {
    if (!item.is_string() || !parse_url(item.get<std::string>())) return;
    urls.push_back(item.get<std::string>());
  }
  for (const auto& url : urls) app.sign_in_callback(url);
}

// The overlay context holds the shared state before the overlay starts on the UI loop.
void start_overlay(Application& app, computer::ComputerState& state) {
  app.computer_overlay = std::make_shared<computer::OverlayContext>(app.desktop->computer);
  app.computer_overlay->state.store(&state);
  app.computer_overlay->journal_work = app.spawn_blocking;
  if (!computer::start_overlay(app.desktop->loop, *app.computer_overlay))
    (void)state.core.with([](computer::ControlRecord& record) {
      record.last_message = computer::overlay_unavailable;
    });
}

}  // namespace

Result<void> setup_hook(Application& app) {
  auto& desktop = *app.desktop;
  if (auto ensured = ensure_main_window(app); !ensured) return ensured;
  if (auto started = meeting::start(app); !started) return started;
  register_scheme(app);
  app.deep_links.listen(
      [&app](const nlohmann::json& payload) { hand_links_to_sign_in(app, payload); });

  // The workbench's answerer is the first thing the UI loop runs.
  if (const auto runtime = app.states.find<fabrisk::Runtime>()) {
    // Holds the workbench's handles, never the application; a refused queue
    // leaves the workbench unstartable, which `auth_ready` tells.
    (void)desktop.loop.run_on_ui([runtime = *runtime, &windows = desktop.windows] {
      if (const auto window = windows.find("main"))
        fabrisk::register_workbench_auth_hook(*window, runtime);
    });
    // On the way out the service ends as it does with the main window, and
    // the reader of its output with it.
    app.threads.add_wake([runtime = *runtime, limits = app.settings.workbench_limits] {
      fabrisk::stop_on_window_destroyed(runtime, limits);
    });
  }

  if (const auto computer = app.states.find<computer::ComputerState>()) {
    computer::prepare_identity(*computer, desktop.folders);
    // From here on computer control's changes reach every window.
    computer->input_desktop_is_default = [&screen = desktop.computer] {
      return computer::native::input_desktop_is_default(screen);
    };
    (void)computer->app_handle.with([&](std::optional<computer::AppHandle>& handle) {
      handle = computer::AppHandle{&desktop.windows, &desktop.loop, &desktop.folders};
    });
    start_overlay(app, *computer);
    // The worker tells the program's own windows apart through the overlay's context.
    app.computer_relay = std::make_shared<const computer::transport::RelayEnvironment>(
        computer::transport::RelayEnvironment{.relay_host = app.settings.relay_host,
                                              .network = app.settings.network,
                                              .start_thread = app.start_thread,
                                              .desktop = &desktop.computer,
                                              .start_session = computer::desktop_session(
                                                  desktop.computer, app.computer_overlay.get())});
    // On the way out the relay connection ends as a lost one does and the
    // input watch stops, while the desktop they use still exists.
    app.threads.add_wake([computer] { computer::transport::end_connection(*computer); });
    app.threads.add_wake(
        [overlay = app.computer_overlay] { computer::end_overlay_watch(*overlay); });
  }

  const auto main = desktop.windows.find("main");
  if (!main) return {};
  const bool queued =
      desktop.loop.run_on_ui([&app, &desktop, weak = std::weak_ptr<platform::WebView>(main)] {
        if (const auto window = weak.lock())
          webview_recovery::install(window, {desktop.windows, desktop.dialogs, desktop.loop,
                                             desktop.folders, app.spawn_blocking});
      });
  if (!queued)
    std::fprintf(stderr, "主界面 WebView2 恢复监听调度失败：%s\n", "the event loop has ended");
  host::fit_window_to_monitor(*main, desktop.windows);
  // Shown, the main window has its handle; input aimed at it is the person's own business.
  if (app.computer_overlay) app.computer_overlay->main_window.store(main->native_handle());
  return {};
}

}  // namespace corvane::shell
