#include "corvane/shell/window_events.hpp"

#include "corvane/fabrisk/session.hpp"

namespace corvane::shell {
namespace {

platform::MessageDialog quit_dialog() {
  platform::MessageDialog dialog;
  dialog.title = "退出 Pelicorn";
  dialog.text = "是否确认退出 Pelicorn？";
  dialog.buttons = {"退出", "取消"};
  dialog.owner_label = "main";
  return dialog;
}

void ask_to_quit(Application& app, const std::shared_ptr<platform::WebView>& window) {
  if (app.quit_dialog_open.exchange(true)) return;  // the open dialog answers for this request too
  auto shown = app.desktop->dialogs.message(quit_dialog(),
                                            [&app, window](std::optional<std::size_t> button) {
                                              app.quit_dialog_open.store(false);
                                              if (button == std::size_t{0}) (void)window->destroy();
                                            });
  // A dialog that never appeared must not keep the window from closing for good.
  if (!shown) app.quit_dialog_open.store(false);
}

}  // namespace

bool window_event_handler(Application& app, const std::shared_ptr<platform::WebView>& window,
                          WindowEvent event) {
  if (window->label() != "main") return true;
  switch (event) {
    case WindowEvent::close_requested:
      ask_to_quit(app, window);
      return false;
    case WindowEvent::destroyed:
      if (const auto runtime = app.states.find<fabrisk::Runtime>())
        app.spawn_blocking([runtime = *runtime, limits = app.settings.workbench_limits] {
          fabrisk::stop_on_window_destroyed(runtime, limits);
        });
      return true;
  }
  return true;
}

void attach_window_events(Application& app, const std::shared_ptr<platform::WebView>& window) {
  auto handlers = window->handlers();
  // The window owns its handlers: holding it strongly here would keep it forever.
  std::weak_ptr<platform::WebView> weak = window;
  handlers.close_requested = [&app, weak] {
    const auto window = weak.lock();
    return !window || window_event_handler(app, window, WindowEvent::close_requested);
  };
  handlers.destroyed = [&app, weak] {
    if (const auto window = weak.lock()) window_event_handler(app, window, WindowEvent::destroyed);
  };
  window->set_handlers(std::move(handlers));
}

}  // namespace corvane::shell
