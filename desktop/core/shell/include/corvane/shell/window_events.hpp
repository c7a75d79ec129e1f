#pragma once
// The program's handler of window events. It acts on the main window only:
// a close request is always prevented and turned into one confirmation
// dialog ("是否确认退出 Pelicorn？", buttons "退出" and "取消"), however many
// requests arrive while it is open; "退出" destroys the window, and the
// window's end starts the workbench service's stop. Events of other windows
// are left to the window system. UI thread.

#include <memory>

#include "corvane/shell/startup.hpp"

namespace corvane::shell {

enum class WindowEvent { close_requested, destroyed };

// False when a requested close is prevented.
bool window_event_handler(Application& app, const std::shared_ptr<platform::WebView>& window,
                          WindowEvent event);

// Routes `window`'s close and destroy events to the handler, keeping its other handlers.
void attach_window_events(Application& app, const std::shared_ptr<platform::WebView>& window);

}  // namespace corvane::shell
