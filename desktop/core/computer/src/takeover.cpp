#include "corvane/computer/takeover.hpp"

namespace corvane::computer::native {
namespace {

// True when `window` lies in the top-level window `owner` of this process.
bool inside(OverlayContext& context, platform::NativeWindow owner, platform::NativeWindow window) {
  if (window == 0 || owner == 0) return false;
  if (context.desktop.root_ancestor(window) != owner) return false;
  return context.desktop.window_process(owner) == context.desktop.own_process_id();
}

bool is_own_window(OverlayContext& context, platform::NativeWindow window) {
  return is_overlay_window(context, window) || is_own_main_window(context, window);
}

// The guard is armed: the state is known and a task is running.
ComputerState* armed(OverlayContext& context, const platform::InputEvent& event) {
  if (event.marked) return nullptr;
  ComputerState* state = context.state.load();
  if (!state || !state->active.load()) return nullptr;
  return state;
}

void take_over(OverlayContext& context, ComputerState& state) {
  state.control_generation.fetch_add(1);
  state.taken_over.store(true);
  context.takeover_notice.store(true);
}

}  // namespace

bool is_overlay_window(OverlayContext& context, platform::NativeWindow window) {
  if (!context.state.load()) return false;
  return inside(context, context.overlay_window.load(), window);
}

bool is_own_main_window(OverlayContext& context, platform::NativeWindow window) {
  return inside(context, context.main_window.load(), window);
}

void keyboard_hook(OverlayContext& context, const platform::InputEvent& event) {
  ComputerState* state = armed(context, event);
  if (!state) return;
  const bool own_focus = is_own_window(context, context.desktop.foreground_window());
  if (own_focus && !state->dispatching.load()) return;
  take_over(context, *state);
}

void mouse_hook(OverlayContext& context, const platform::InputEvent& event) {
  ComputerState* state = armed(context, event);
  if (!state) return;
  if (!state->dispatching.load()) {
    // Between dispatches the person may move the pointer and use the
    // program's own windows.
    if (event.plain_move) return;
    if (is_own_window(context, context.desktop.window_at(event.point))) return;
  }
  take_over(context, *state);
}

void input_hook(OverlayContext& context, const platform::InputEvent& event) {
  if (event.kind == platform::InputEvent::Kind::keyboard)
    keyboard_hook(context, event);
  else
    mouse_hook(context, event);
}

}  // namespace corvane::computer::native
