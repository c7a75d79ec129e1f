#pragma once
// Computer control over the live desktop for one allowed program: control
// enabled for it and connected as task-1 of session-1, its window given the
// X focus (as a window manager gives a new window), observed until what the
// test waits for is seen, and acted on under a grant of a minute without
// post-verification. The test thread owns it.

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "cached_action.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/observation.hpp"
#include "corvane/computer/windows.hpp"
#include "live_desktop.hpp"
#include "loop_until.hpp"
#include "probe_process.hpp"

namespace corvane::platform::linux_desktop {

struct ControlledProgram : LiveDesktop {
  // The live desktop and a display connection of the test's own.
  void open_controlled_desktop() {
    open_live_desktop();
    if (set_up_ended()) return;
    x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
  }
  ~ControlledProgram() {
    if (x) XCloseDisplay(x);
  }

  // Control enabled and connected for the program at `path`.
  void allow(const std::string& path) {
    const auto app_id = computer::app_id_of(std::filesystem::canonical(path).string());
    EXPECT_TRUE(computer::enable(state, {app_id}));
    (void)state.core.with([](computer::ControlRecord& record) { record.connected = true; });
    request = {app_id, "task-1", "session-1", state.connection_generation.load()};
  }
  // The first listed window of process `pid`, once there is one.
  Window window_of(pid_t pid) {
    Window found = 0;
    EXPECT_TRUE(run_until(*app, [&] {
      const auto listed = computer::native::visible_app_windows(*desktop);
      for (const auto& entry : listed.value_or(std::vector<computer::WindowEntry>{}))
        if (entry.pid == static_cast<std::uint32_t>(pid)) found = static_cast<Window>(entry.handle);
      return found != 0;
    }));
    return found;
  }
  // The X focus on `window`, as the window manager would put it.
  void focus(Window window) {
    XSetInputFocus(x, window, RevertToParent, CurrentTime);
    XSync(x, False);
  }
  // Observes the allowed program until `done` holds for what was seen: an
  // application joins the accessibility bus, and moves its focus, in its own time.
  bool observe_until(std::function<bool(const computer::ComputerObservation&)> done) {
    return run_until(*app, [&] {
      observed = computer::native::observe_window(cache, *desktop, state, request);
      return observed && done(*observed);
    });
  }
  // `program`, at `path`, allowed and its first window given the X focus;
  // that window, 0 when it showed none.
  Window allow_program(const ChildProgram& program, const std::string& path) {
    if (program.pid() <= 0) return 0;
    const Window window = window_of(program.pid());
    if (window != 0) focus(window);
    allow(path);
    return window;
  }
  // Whether the first observed element of `role` has the caret.
  bool has_focus(const computer::ComputerObservation& observation, std::string_view role) const {
    const auto* element = first_of_role(role);
    return element && observation.focused_element_id == element->id;
  }
  // An action on the latest observation.
  Result<nlohmann::json> act(computer::Action action) {
    return act_on_cached(*desktop, state, cache, std::move(action));
  }
  // The first observed element of `role` ("uia:50004" for an edit field).
  const computer::ObservedElement* first_of_role(std::string_view role) const {
    if (!observed) return nullptr;
    for (const auto& element : observed->elements)
      if (element.role == role) return &element;
    return nullptr;
  }

  Display* x = nullptr;
  computer::ComputerState state;
  computer::ObservationRequest request;
  computer::ObservationCache cache;
  Result<computer::ComputerObservation> observed = corvane::fail("not observed");
};

}  // namespace corvane::platform::linux_desktop
