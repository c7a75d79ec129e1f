#pragma once
// Computer control's desktop on a private X server with a private session
// bus, the person's own input device beside it, and the probe application
// observed and acted on through the real layer.

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include "controlled_program.hpp"
#include "corvane/computer/catalogue.hpp"
#include "corvane/computer/dispatch.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/observation.hpp"
#include "corvane/computer/overlay.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/x11_computer_desktop.hpp"
#include "corvane/png.hpp"
#include "corvane/testing/accessible_session.hpp"
#include "corvane/testing/person_input.hpp"
#include "corvane/testing/png_reader.hpp"
#include "corvane/testing/scoped_variable.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/testing/virtual_display.hpp"
#include "live_desktop.hpp"
#include "loop_until.hpp"
#include "probe_process.hpp"

namespace corvane::platform::linux_desktop {

inline const computer::ObservedElement* find_element(
    const computer::ComputerObservation& observation, std::string_view role,
    std::string_view label) {
  for (const auto& element : observation.elements)
    if (element.role == role && element.label == label) return &element;
  return nullptr;
}

inline bool has_button(const computer::ComputerObservation& observation) {
  return find_element(observation, "uia:50000", "Press");
}

// The probe's one edit field, its entry (the password entry is never listed).
inline const computer::ObservedElement* find_entry(
    const computer::ComputerObservation& observation) {
  const auto entry =
      std::ranges::find(observation.elements, "uia:50004", &computer::ObservedElement::role);
  return entry == observation.elements.end() ? nullptr : &*entry;
}

struct ComputerDesktopE2e : ::testing::Test, LiveDesktop {
  void SetUp() override {
    open_live_desktop();
    if (set_up_ended()) return;
    auto hands = testing::PersonInput::open();
    ASSERT_TRUE(hands) << hands.error().text;
    person.emplace(std::move(*hands));
    x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    context.emplace(*desktop);
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
  }

  // The overlay started on the loop, as set-up starts it, and its guard ready.
  void start_overlay() {
    context->state.store(&state);
    ASSERT_TRUE(computer::start_overlay(*app, *context));
    ASSERT_TRUE(run_until(*app, [&] { return state.takeover_ready.load(); }));
  }
  bool viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
  }
  // Control enabled and connected for the probe, as task-1 of session-1.
  computer::ObservationRequest allow_probe() {
    const auto app_id = computer::app_id_of(std::filesystem::canonical(CORVANE_PROBE_APP).string());
    EXPECT_TRUE(computer::enable(state, {app_id}));
    (void)state.core.with([](computer::ControlRecord& record) { record.connected = true; });
    return {app_id, "task-1", "session-1", state.connection_generation.load()};
  }
  std::optional<std::string> last_message() {
    return state.core.with_even_if_broken(
        [](computer::ControlRecord& record) { return record.last_message; });
  }
  // The probe's windows on the screen, control enabled for it, and its
  // window observed until `done` holds, as `request` (kept) asks.
  void observe_probe(Probe& probe,
                     std::function<bool(const computer::ComputerObservation&)> done = has_button) {
    ASSERT_GT(probe.pid(), 0);
    ASSERT_TRUE(probe.next_line().starts_with("ready "));
    request = allow_probe();
    ASSERT_TRUE(observe_until(std::move(done)))
        << (observed ? "not as awaited" : observed.error().text);
  }
  // Observes the window `request` asks for until `done` holds for what was seen:
  // the probe joins the accessibility bus in its own time.
  bool observe_until(std::function<bool(const computer::ComputerObservation&)> done) {
    return run_until(*app, [&] {
      observed = computer::native::observe_window(cache, *desktop, state, request);
      return observed && done(*observed);
    });
  }
  // An action on the cached observation under a grant of a minute, as task-1
  // of session-1 would send it, without post-verification.
  Result<nlohmann::json> act(computer::Action action, const computer::GuardClock& clock = {}) {
    return act_on_cached(*desktop, state, cache, std::move(action), clock);
  }

  std::optional<testing::PersonInput> person;
  Display* x = nullptr;
  computer::ComputerState state;
  // Ends before the desktop and the loop it uses.
  std::optional<computer::OverlayContext> context;
  computer::ObservationRequest request;
  computer::ObservationCache cache;
  Result<computer::ComputerObservation> observed = corvane::fail("not observed");
};

// What the probe printed up to `wanted`, which comes last (an empty line
// when it never came).
inline std::vector<std::string> lines_until(Probe& probe, const std::string& wanted) {
  std::vector<std::string> lines;
  do lines.push_back(probe.next_line());
  while (lines.back() != wanted && !lines.back().empty());
  return lines;
}

}  // namespace corvane::platform::linux_desktop
