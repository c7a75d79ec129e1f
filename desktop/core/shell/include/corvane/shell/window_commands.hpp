#pragma once
// The built-in window and web-view commands the main page may call: reading
// its window's state and monitors, and the one change it may make (the
// maximize toggle). Each takes an optional `label` naming the window; the
// calling window by default. Answers (plain JSON, see docs/commands.md):
// positions {x, y} and sizes {width, height} in physical pixels, the scale
// factor as a number, flags as booleans, the title as a text, the theme as
// "light" or "dark", a monitor as {name, position, size, scaleFactor} or
// null, windows and web views as lists of labels or records. The two
// commands of other systems (`activity_name`, `scene_identifier`) fail with
// a clear text. Refusals: "window not found: <label>", the window system's
// own text. UI thread, as every bridge call.

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"

namespace corvane::shell {

// `windows` is looked up at each call (it comes with the framework).
Result<void> add_window_commands(platform::Bridge& bridge,
                                 std::function<platform::Windows*()> windows);

}  // namespace corvane::shell
