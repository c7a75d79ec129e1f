// What computer control reads of real applications' elements over the
// accessibility bus: a real editor's text view is observed below its closed
// menus, typed into and seen with the focus; a password entry's text is
// never read; a control that changed since the observation, or a window
// that moved, is still caught by the next action; elements read by id are
// read afresh.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cached_action.hpp"
#include "corvane/computer/dispatch.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/observation.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/testing/person_input.hpp"
#include "corvane/testing/scoped_variable.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "live_desktop.hpp"
#include "loop_until.hpp"
#include "probe_process.hpp"

namespace corvane::platform::linux_desktop {
namespace {

using computer::ComputerObservation;
using computer::ObservedElement;

const ObservedElement* with_role(const ComputerObservation& observation, std::string_view role,
                                 std::optional<std::string_view> label = std::nullopt) {
  for (const auto& element : observation.elements)
    if (element.role == role && (!label || element.label == *label)) return &element;
  return nullptr;
}

struct ComputerElementsE2e : ::testing::Test, LiveDesktop {
  void SetUp() override {
    open_live_desktop();
    if (set_up_ended()) return;
    auto hands = testing::PersonInput::open();
    ASSERT_TRUE(hands) << hands.error().text;
    person.emplace(std::move(*hands));
  }

  // Control enabled and connected for the program of `pid`, as task-1 of session-1.
  void allow(pid_t pid) {
    ASSERT_GT(pid, 0);
    const auto path = desktop->image_path(static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(path);
    const auto app_id = computer::app_id_of(*path);
    ASSERT_TRUE(computer::enable(state, {app_id}));
    (void)state.core.with([](computer::ControlRecord& record) { record.connected = true; });
    request = {app_id, "task-1", "session-1", state.connection_generation.load()};
  }
  // Observes until `done` holds: applications join the bus in their own time.
  bool observe_until(std::function<bool(const ComputerObservation&)> done) {
    return run_until(*app, [&] {
      observed = computer::native::observe_window(cache, *desktop, state, request);
      return observed && done(*observed);
    });
  }
  Result<nlohmann::json> act(computer::Action action) {
    return act_on_cached(*desktop, state, cache, std::move(action));
  }

  std::optional<testing::PersonInput> person;
  computer::ComputerState state;
  computer::ObservationRequest request;
  computer::ObservationCache cache;
  Result<ComputerObservation> observed = corvane::fail("not observed");
};

TEST_F(ComputerElementsE2e, TheEditorsTextViewIsObservedBelowItsClosedMenusTypedIntoAndFocused) {
  if (!std::filesystem::exists("/usr/bin/mousepad")) GTEST_SKIP() << "no mousepad (scripts/setup)";
  // The editor's settings and session are its own: nothing asks to be restored.
  testing::TempDir home;
  testing::ScopedVariable settings{"GSETTINGS_BACKEND", "memory"};
  testing::ScopedVariable config{"XDG_CONFIG_HOME", home.path().string()};
  testing::ScopedVariable data{"XDG_DATA_HOME", home.path().string()};
  const auto file = home.path() / "notes.txt";
  std::ofstream(file) << "";
  ChildProgram editor("mousepad", {"--disable-server", file.string()});
  ASSERT_NO_FATAL_FAILURE(allow(editor.pid()));
  // Its menu bar is there with every menu closed, and so is its text view.
  const auto labelled = [](const ComputerObservation& o, std::string_view label) {
    return std::ranges::any_of(o.elements, [&](const auto& e) { return e.label == label; });
  };
  ASSERT_TRUE(observe_until([&](const auto& o) { return labelled(o, "File"); }))
      << (observed ? "no menu" : observed.error().text);
  const ObservedElement* text = with_role(*observed, "uia:50004");
  ASSERT_TRUE(text) << observed->elements.size() << " elements, none an edit field";
  EXPECT_TRUE(labelled(*observed, "Edit"));
  const std::string text_id = text->id;

  computer::Action typing;
  typing.type = "type";
  typing.text = "hello there";
  typing.element_id = text_id;
  const auto typed = act(typing);
  ASSERT_TRUE(typed) << typed.error().text;
  ASSERT_TRUE(observe_until([&](const auto& o) {
    const auto* now = with_role(o, "uia:50004");
    return now && now->id == text_id && now->value == "hello there";
  })) << (observed ? "not typed" : observed.error().text);
  EXPECT_EQ(observed->focused_element_id, text_id);
}

TEST_F(ComputerElementsE2e, APasswordEntrysTextIsNeverRead) {
  Probe probe(
      {"--title", "Secret", "--x", "200", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  ASSERT_NO_FATAL_FAILURE(allow(probe.pid()));
  ASSERT_TRUE(observe_until([](const auto& o) { return with_role(o, "uia:50000", "Press"); }));
  const auto password = password_entry(cache.snapshot->window.handle);
  ASSERT_TRUE(password);
  // The person types into it; its text is there, and still never read.
  person->click((password->left + password->right) / 2, (password->top + password->bottom) / 2);
  for (const KeySym key : {XK_s, XK_e, XK_c}) person->press_key(key);
  std::string line;
  while ((line = probe.next_line()) != "password 3" && !line.empty()) {
  }
  ASSERT_EQ(line, "password 3");
  const auto typed = desktop->element_tree(cache.snapshot->window.handle, 250);
  ASSERT_TRUE(typed);
  std::size_t passwords = 0;
  for (const auto& facts : *typed) {
    if (!facts || facts->password != true) continue;
    ++passwords;
    EXPECT_EQ(facts->value, std::nullopt);
  }
  EXPECT_EQ(passwords, 1u);
}

TEST_F(ComputerElementsE2e, AControlThatChangedOrAWindowThatMovedSinceTheObservationIsCaught) {
  Probe probe(
      {"--title", "Changing", "--x", "200", "--y", "100", "--width", "400", "--height", "200"});
  const std::string ready = probe.next_line();
  ASSERT_TRUE(ready.starts_with("ready "));
  ASSERT_NO_FATAL_FAILURE(allow(probe.pid()));
  ASSERT_TRUE(observe_until([](const auto& o) { return with_role(o, "uia:50020", "presses: 0"); }));
  const ObservedElement counter = *with_role(*observed, "uia:50020", "presses: 0");
  const ObservedElement press = *with_role(*observed, "uia:50000", "Press");

  // The person presses the button after the observation: the counter's
  // caption changed, and an action on it is refused.
  person->click((press.rect.left + press.rect.right) / 2, (press.rect.top + press.rect.bottom) / 2);
  std::string line;
  while ((line = probe.next_line()) != "pressed 1" && !line.empty()) {
  }
  ASSERT_EQ(line, "pressed 1");
  computer::Action click;
  click.type = "click";
  click.element_id = counter.id;
  ASSERT_TRUE(run_until(*app, [&] {
    const auto tree = desktop->element_tree(cache.snapshot->window.handle, 250);
    return tree && std::ranges::any_of(*tree, [](const auto& facts) {
             return facts && facts->name == "presses: 1";
           });
  }));
  const auto refused = act(click);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "控件已变化，请重新观察");

  // The window moves after the next observation: the action on it is
  // refused, and the next observation finds its elements at their new place.
  ASSERT_TRUE(observe_until([](const auto& o) { return with_role(o, "uia:50000", "Press"); }));
  const ScreenRect before = with_role(*observed, "uia:50000", "Press")->rect;
  Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  XMoveWindow(x, std::stoul(ready.substr(6)), 260, 150);
  XSync(x, False);
  XCloseDisplay(x);
  ASSERT_TRUE(run_until(*app, [&] {
    const auto facts = desktop->window_facts(cache.snapshot->window.handle);
    return facts && facts->rect && facts->rect->left == 260;
  }));
  click.element_id = with_role(*observed, "uia:50000", "Press")->id;
  const auto moved = act(click);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text, "前台窗口已变化，请重新观察");
  ASSERT_TRUE(observe_until([&](const auto& o) {
    const auto* now = with_role(o, "uia:50000", "Press");
    return now && now->rect.left == before.left + 60 && now->rect.top == before.top + 50;
  })) << (observed ? "not moved" : observed.error().text);
  const auto clicked = act(click);
  ASSERT_TRUE(clicked) << clicked.error().text;
  while ((line = probe.next_line()) != "pressed 2" && !line.empty()) {
  }
  EXPECT_EQ(line, "pressed 2");
}

TEST_F(ComputerElementsE2e, ElementsReadByIdAreReadAfreshAlsoWhereNoTreeReadListedThem) {
  Probe probe({"--title", "By id", "--x", "200", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  ASSERT_NO_FATAL_FAILURE(allow(probe.pid()));
  ASSERT_TRUE(observe_until([](const auto& o) { return with_role(o, "uia:50020", "presses: 0"); }));
  const ObservedElement counter = *with_role(*observed, "uia:50020", "presses: 0");
  const ObservedElement press = *with_role(*observed, "uia:50000", "Press");
  const NativeWindow window = cache.snapshot->window.handle;
  const std::vector<std::vector<std::int32_t>> ids{counter.runtime_id, press.runtime_id, {999'999}};
  const auto name_of = [](const ElementList& read, std::size_t at) {
    return read.size() > at && read[at] ? read[at]->name : std::nullopt;
  };

  // The caption changes after the observation, and no tree is read again:
  // the read by id sees the new caption.
  person->click((press.rect.left + press.rect.right) / 2, (press.rect.top + press.rect.bottom) / 2);
  std::string line;
  while ((line = probe.next_line()) != "pressed 1" && !line.empty()) {
  }
  ASSERT_EQ(line, "pressed 1");
  ASSERT_TRUE(run_until(*app, [&] {
    const auto read = desktop->elements_by_id(window, ids);
    return read && name_of(*read, 0) == "presses: 1";
  }));

  // A reader that never read this tree finds the same elements; an id that
  // names none of them gives nothing, and the others are still read.
  X11ComputerDesktop fresh;
  const auto read = fresh.elements_by_id(window, ids);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ(name_of(*read, 0), "presses: 1");
  EXPECT_EQ(name_of(*read, 1), "Press");
  ASSERT_TRUE((*read)[1] && (*read)[1]->rect);
  EXPECT_EQ(*(*read)[1]->rect, press.rect);
  EXPECT_EQ((*read)[1]->offscreen, false);
  EXPECT_EQ((*read)[1]->enabled, true);
  EXPECT_FALSE((*read)[2]);
  EXPECT_EQ(fresh.elements_by_id(0, ids).error(), ElementTreeFailure::root_unreadable);
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
