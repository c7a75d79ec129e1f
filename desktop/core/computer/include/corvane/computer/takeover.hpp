#pragma once
// The person's own input while the assistant works: the overlay context
// (what the overlay's handlers and the input hooks reach without being
// handed it), the tests for the program's own windows, and the hooks that
// turn real input into a take-over.
//
// Threads: the hooks run on the input watch's thread and touch atomics
// only (no lock); the overlay's handlers run on the UI thread. Set-up fills
// the context's slots before the overlay starts; until then the hooks and
// the window tests answer "nothing happens" and false.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "corvane/computer/computer_state.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::computer {

struct OverlayContext {
  explicit OverlayContext(platform::ComputerDesktop& desktop) : desktop(desktop) {}
  OverlayContext(const OverlayContext&) = delete;
  OverlayContext& operator=(const OverlayContext&) = delete;
  ~OverlayContext() {
    // The watch goes first (its thread reads the rest), ended outside the
    // lock, which a last report of its thread may still want.
    std::unique_ptr<platform::InputWatch> ending;
    {
      std::lock_guard lock(watch_mutex);
      ending = std::move(watch);
    }
    ending.reset();
  }

  platform::ComputerDesktop& desktop;
  std::atomic<ComputerState*> state{nullptr};             // the shared state; set once
  std::atomic<platform::NativeWindow> overlay_window{0};  // once the overlay exists
  std::atomic<platform::NativeWindow> main_window{0};     // the program's page window
  // Raised by the hooks, taken by the overlay's next tick.
  std::atomic<bool> takeover_notice{false};
  std::atomic<bool> loop_ended{false};

  // Where the stop's and the take-over's journal entries are written: the
  // overlay answers at once and the disk work follows off its thread.
  std::function<void(std::function<void()>)> journal_work;

  // The overlay window, kept for the run once made (UI thread), and the watch.
  std::unique_ptr<platform::OverlayWindow> window;
  std::mutex watch_mutex;
  std::unique_ptr<platform::InputWatch> watch;
};

namespace native {

// True for the overlay and any window inside it, once it exists.
bool is_overlay_window(OverlayContext& context, platform::NativeWindow window);

// True for the program's main window and any window inside it, once its
// handle is known and while it belongs to this process.
bool is_own_main_window(OverlayContext& context, platform::NativeWindow window);

// One real input event (watch thread). It always reaches the desktop; here
// it may only take over: a key unless the overlay or the main window has
// the keyboard and no action is being dispatched; a mouse event during a
// dispatch, or a press or wheel outside both windows. Marked events, events
// before the state is known and events while no task is active are ignored.
void keyboard_hook(OverlayContext& context, const platform::InputEvent& event);
void mouse_hook(OverlayContext& context, const platform::InputEvent& event);
void input_hook(OverlayContext& context, const platform::InputEvent& event);

}  // namespace native
}  // namespace corvane::computer
