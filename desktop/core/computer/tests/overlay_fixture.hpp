#pragma once
// The overlay over the fakes: computer control's state (lifecycle_fixture),
// a scriptable desktop with the program's main window, a child of it and
// another application's window, and the overlay context that set-up fills.

#include "corvane/computer/overlay.hpp"
#include "corvane/platform/fake/computer_desktop.hpp"
#include "lifecycle_fixture.hpp"

namespace corvane::computer {

struct OverlayFixture : Lifecycle {
  static constexpr std::uint32_t own_pid = 4242;
  static constexpr platform::NativeWindow main_window = 0x100;
  static constexpr platform::NativeWindow main_child = 0x101;
  static constexpr platform::NativeWindow other_app = 0x200;
  static constexpr platform::NativeWindow other_child = 0x201;

  OverlayFixture() {
    desktop.set_own_process(own_pid, "C:\\Program Files\\Pelicorn\\corvane.exe");
    const auto window = [](platform::NativeWindow handle, std::uint32_t pid,
                           platform::NativeWindow parent = 0) {
      return platform::fake::FakeComputerDesktop::Window{
          handle,
          platform::WindowFacts{
              .visible = true, .pid = pid, .rect = platform::ScreenRect{0, 0, 800, 600}},
          parent};
    };
    desktop.add_window(window(main_window, own_pid));
    desktop.add_window(window(main_child, own_pid, main_window));
    desktop.add_window(window(other_app, 100));
    desktop.add_window(window(other_child, 100, other_app));
  }

  // What set-up does: the state and the main window into the context, then the overlay.
  void set_up() {
    attach();
    context.state.store(&state);
    context.main_window.store(main_window);
    overlay_window(context);
  }
  platform::fake::FakeOverlayWindow& overlay() {
    auto* window = desktop.overlay();
    EXPECT_TRUE(window);
    return *window;
  }
  // Control enabled and connected, with a task observed and running.
  void run_task(const std::string& task = "task-1") {
    connect();
    (void)state.core.with([&](ControlRecord& record) { record.current_task_id = task; });
    state.active.store(true);
  }

  platform::fake::FakeComputerDesktop desktop;
  OverlayContext context{desktop};
};

}  // namespace corvane::computer
