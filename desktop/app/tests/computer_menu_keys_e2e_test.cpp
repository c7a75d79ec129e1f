// Keys in an open menu, on a private X server with real applications: a
// menu opened by a click holds the keyboard, its selected item
// counts as the focused element, and key actions move in it, choose an
// item or close it as the person's keyboard would; while another client's
// menu holds the keyboard, no key is sent.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controlled_program.hpp"
#include "corvane/computer/guards.hpp"
#include "corvane/testing/person_input.hpp"
#include "corvane/testing/scoped_variable.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "probe_process.hpp"

namespace corvane::platform::linux_desktop {
namespace {
namespace menu_keys {

using Observation = computer::ComputerObservation;

constexpr const char* combo_role = "uia:50003";
constexpr const char* menu_role = "uia:50009";
constexpr const char* menu_item_role = "uia:50011";
constexpr const char* edit_role = "uia:50004";
constexpr const char* button_role = "uia:50000";

struct MenuKeysE2e : ::testing::Test, ControlledProgram {
  void SetUp() override { open_controlled_desktop(); }

  // A mapped popup of a combo box list's window type, 0 when none is.
  Window open_combo_list() {
    const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    const Atom combo = XInternAtom(x, "_NET_WM_WINDOW_TYPE_COMBO", False);
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(x, children[i], &attributes) ||
          attributes.map_state != IsViewable || !attributes.override_redirect)
        continue;
      Atom actual = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x, children[i], type, 0, 8, False, XA_ATOM, &actual, &format, &items,
                             &after, &data) == Success &&
          data && format == 32)
        for (unsigned long k = 0; k < items; ++k)
          if (reinterpret_cast<const unsigned long*>(data)[k] == combo) found = children[i];
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }
};

const computer::ObservedElement* labelled(const Observation& observation, std::string_view role,
                                          std::string_view label) {
  for (const auto& element : observation.elements)
    if (element.role == role && element.label.starts_with(label)) return &element;
  return nullptr;
}

// The label of the element the observation names as focused.
std::string focused_label(const Observation& observation) {
  for (const auto& element : observation.elements)
    if (observation.focused_element_id == element.id) return element.role + " " + element.label;
  return "nothing";
}

bool any_of_role(const Observation& observation, std::string_view role) {
  return std::ranges::any_of(observation.elements,
                             [&](const auto& element) { return element.role == role; });
}

// One key action on a fresh observation, and what the application shows after it.
struct KeyStep {
  std::vector<std::string> keys;
  std::function<bool(const Observation&)> after;
};

struct MenuCase {
  std::string name;
  std::string path;
  std::vector<std::string> args;
  std::string opener_role, opener_label;
  std::string focused_when_open;  // role and label of the focused element
  std::vector<KeyStep> steps;
  bool by_person = false;  // the person's click opens the menu, not the program's
  // What a form prints once the program clicks its "OK" after the steps;
  // empty for an application that is not a form.
  std::string printed = {};
};

// The program's click (or the person's) opens a menu; key actions, each on
// the observation before it, move in it and choose an item or close it,
// and the application shows the effect.
TEST_F(MenuKeysE2e, KeysMoveInAnOpenMenuChooseAnItemAndCloseIt) {
  // The editor keeps its settings and history in a home of its own.
  testing::TempDir home;
  const testing::ScopedVariable home_variable{"HOME", home.path().string()};
  const auto focused_is = [](std::string expected) {
    return [expected](const Observation& o) { return focused_label(o).starts_with(expected); };
  };
  const std::vector<std::string> form{"--forms", "--title", "Form", "--add-combo", "Pick",
                                     "--combo-values", "one|two|three"};
  const std::vector<KeyStep> choose_two{
      {{"Down"}, focused_is("uia:50011 two")},
      {{"Enter"}, [](const Observation& o) {
         const auto* combo = labelled(o, combo_role, "");
         return combo && combo->label == "two" && !any_of_role(o, menu_item_role);
       }}};
  const std::vector<KeyStep> choose_new{
      {{"Down"}, focused_is("uia:50011 New")},
      {{"Enter"}, [](const Observation& o) {
         return labelled(o, "uia:50019", "Untitled 2") && !any_of_role(o, menu_item_role);
       }}};
  const std::vector<MenuCase> cases{
      {"a combo box's list chosen from", "/usr/bin/zenity", form, combo_role, "",
       "uia:50011 one", choose_two, false, "two"},
      {"a combo box's list the person opened, chosen from", "/usr/bin/zenity", form, combo_role,
       "", "uia:50011 one", choose_two, true, "two"},
      {"a combo box's list closed",
       "/usr/bin/zenity",
       form,
       combo_role,
       "",
       "uia:50011",
       {{{"Escape"},
         [](const Observation& o) {
           const auto* combo = labelled(o, combo_role, "");
           return combo && combo->label.empty() && !any_of_role(o, menu_item_role);
         }}}},
      {"a menu bar's menu chosen from",
       "/usr/bin/mousepad",
       {},
       menu_role,
       "File",
       "uia:50009 File",
       choose_new},
      {"a menu bar's menu the person opened, chosen from",
       "/usr/bin/mousepad",
       {},
       menu_role,
       "File",
       "uia:50009 File",
       choose_new,
       true},
      {"a menu bar's menu closed",
       "/usr/bin/mousepad",
       {},
       menu_role,
       "Edit",
       "uia:50009 Edit",
       {{{"Escape"},
         [](const Observation& o) {
           return !any_of_role(o, menu_item_role) && !labelled(o, "uia:50019", "Untitled 2");
         }}}},
  };
  for (const MenuCase& row : cases) {
    SCOPED_TRACE(row.name);
    ChildProgram program(row.path, row.args);
    ASSERT_NE(allow_program(program, row.path), 0u);
    ASSERT_TRUE(observe_until([&](const Observation& o) {
      return labelled(o, row.opener_role, row.opener_label);
    })) << (observed ? "no control that opens the menu" : observed.error().text);
    const auto* opener = labelled(*observed, row.opener_role, row.opener_label);
    if (row.by_person) {
      auto person = testing::PersonInput::open();
      ASSERT_TRUE(person);
      person->click((opener->rect.left + opener->rect.right) / 2,
                    (opener->rect.top + opener->rect.bottom) / 2);
    } else {
      computer::Action open;
      open.type = "click";
      open.element_id = opener->id;
      const auto opened = act(open);
      ASSERT_TRUE(opened) << opened.error().text;
    }
    ASSERT_TRUE(observe_until(focused_is(row.focused_when_open)))
        << (observed ? focused_label(*observed) : observed.error().text);
    for (const KeyStep& step : row.steps) {
      SCOPED_TRACE(step.keys.front());
      computer::Action key;
      key.type = "key";
      key.keys = step.keys;
      const auto pressed = act(key);
      ASSERT_TRUE(pressed) << pressed.error().text;
      ASSERT_TRUE(observe_until(step.after))
          << (observed ? focused_label(*observed) : observed.error().text);
    }
    if (row.printed.empty()) continue;
    const auto* ok = labelled(*observed, button_role, "OK");
    ASSERT_TRUE(ok);
    computer::Action confirm;
    confirm.type = "click";
    confirm.element_id = ok->id;
    const auto confirmed = act(confirm);
    ASSERT_TRUE(confirmed) << confirmed.error().text;
    EXPECT_EQ(program.next_line(), row.printed);
  }
}

// The program's click opened the combo box list of an allowed form, then
// the person moved the X focus to another client's dialog (another copy of
// the same program): the list still holds the program's keyboard, so a key
// for the dialog is refused and reaches neither of them.
TEST_F(MenuKeysE2e, AKeyIsRefusedWhileAnotherClientsMenuHoldsTheKeyboard) {
  ChildProgram form("zenity", {"--forms", "--title", "Form", "--add-combo", "Pick",
                               "--combo-values", "one|two|three"});
  ASSERT_NE(allow_program(form, "/usr/bin/zenity"), 0u);
  ASSERT_TRUE(observe_until([&](const Observation& o) { return labelled(o, combo_role, ""); }))
      << (observed ? "no combo box" : observed.error().text);
  computer::Action open;
  open.type = "click";
  open.element_id = labelled(*observed, combo_role, "")->id;
  const auto opened = act(open);
  ASSERT_TRUE(opened) << opened.error().text;
  ASSERT_TRUE(run_until(*app, [&] { return open_combo_list() != 0; }));

  ChildProgram dialog("zenity", {"--entry", "--title", "Name", "--text", "Your name"});
  const Window dialog_window = window_of(dialog.pid());
  ASSERT_NE(dialog_window, 0u);
  focus(dialog_window);
  ASSERT_TRUE(observe_until([&](const Observation& o) { return has_focus(o, edit_role); }))
      << (observed ? focused_label(*observed) : observed.error().text);
  computer::Action key;
  key.type = "key";
  key.keys = std::vector<std::string>{"Enter"};
  const auto refused = act(key);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, computer::foreground_changed);
  // The list is still open, and the dialog still waits for its answer.
  EXPECT_NE(open_combo_list(), 0u);
  ASSERT_TRUE(observe_until([&](const Observation& o) { return has_focus(o, edit_role); }));
}

}  // namespace menu_keys
}  // namespace
}  // namespace corvane::platform::linux_desktop
