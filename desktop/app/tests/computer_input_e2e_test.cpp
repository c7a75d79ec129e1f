// Where computer control's input goes, on a private X server with real
// applications: text typed into an allowed dialog after a click reaches that
// dialog's entry while the X focus stays on it, although another window was
// mapped under the program's pointer since (a terminal, another
// application's password entry, the program's own window); typed text
// reaches an editor as itself, whatever its kind of character; a wheel
// amount below one click still scrolls; asking whether the desktop is the
// person's moves no focus of theirs; and an open menu leaves control
// standing, its items chosen by a click.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "controlled_program.hpp"
#include "corvane/computer/guards.hpp"
#include "corvane/testing/person_input.hpp"
#include "corvane/testing/scoped_variable.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "probe_process.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr const char* edit_role = "uia:50004";

struct InputE2e : ::testing::Test, ControlledProgram {
  void SetUp() override { open_controlled_desktop(); }
  // The deepest window under the master pointer `device`.
  Window pointer_window(int device) {
    Window root = 0, child = DefaultRootWindow(x), deepest = 0;
    double root_x = 0, root_y = 0, local_x = 0, local_y = 0;
    XIButtonState buttons{};
    XIModifierState modifiers{};
    XIGroupState group{};
    while (child != None) {
      deepest = child;
      if (buttons.mask) XFree(buttons.mask);
      buttons = {};
      if (!XIQueryPointer(x, device, deepest, &root, &child, &root_x, &root_y, &local_x, &local_y,
                          &buttons, &modifiers, &group))
        break;
    }
    if (buttons.mask) XFree(buttons.mask);
    return deepest;
  }
};

// What is mapped over the dialog's entry once it has been clicked.
enum class Cover { terminal, password_entry, own_window };

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST_F(InputE2e, TextTypedAfterAClickReachesTheDialogHoldingTheFocusNotTheWindowMappedOverIt) {
  for (const Cover cover : {Cover::terminal, Cover::password_entry, Cover::own_window}) {
    SCOPED_TRACE(static_cast<int>(cover));
    ChildProgram dialog("zenity", {"--entry", "--title", "Name", "--text", "Your name"});
    const Window dialog_window = allow_program(dialog, "/usr/bin/zenity");
    ASSERT_NE(dialog_window, 0u);
    ASSERT_TRUE(observe_until([&](const auto&) { return first_of_role(edit_role); }))
        << (observed ? "no entry" : observed.error().text);
    computer::Action click;
    click.type = "click";
    click.element_id = first_of_role(edit_role)->id;
    const ScreenRect entry = first_of_role(edit_role)->rect;
    const ScreenPoint point{(entry.left + entry.right) / 2, (entry.top + entry.bottom) / 2};
    const auto clicked = act(click);
    ASSERT_TRUE(clicked) << clicked.error().text;
    // Observed with the caret in the entry (an observation raises the window).
    ASSERT_TRUE(observe_until([&](const auto& o) { return has_focus(o, edit_role); }))
        << (observed ? observed->focused_element_id.value_or("no focus") : observed.error().text);

    // The cover, under the program's pointer, which stays where it clicked.
    testing::TempDir folder;
    std::optional<ChildProgram> terminal;
    std::optional<Probe> probe;
    GtkWidget* own = nullptr;
    GtkWidget* own_entry = nullptr;
    if (cover == Cover::terminal) {
      const auto written = folder.path() / "terminal-input";
      terminal.emplace(
          "xterm", std::vector<std::string>{
                       "-geometry",
                       "40x10+" + std::to_string(point.x - 20) + "+" + std::to_string(point.y - 20),
                       "-e", "sh", "-c", "cat > '" + written.string() + "'"});
    } else if (cover == Cover::password_entry) {
      probe.emplace(std::vector<std::string>{"--title", "Other", "--x", "0", "--y", "0"});
      ASSERT_TRUE(probe->next_line().starts_with("ready "));
      const Window other = window_of(probe->pid());
      std::optional<ScreenRect> password;
      ASSERT_TRUE(run_until(*app, [&] {
        const auto tree = desktop->element_tree(other, 250);
        for (const auto& facts : tree.value_or(ElementList{}))
          if (facts && facts->password == true) password = facts->rect;
        return password.has_value();
      }));
      // The person puts the caret into the password entry, then the window
      // is moved so that the entry lies under the program's pointer.
      auto person = testing::PersonInput::open();
      ASSERT_TRUE(person);
      person->click((password->left + password->right) / 2, (password->top + password->bottom) / 2);
      XMoveWindow(x, other, point.x - (password->left + password->right) / 2,
                  point.y - (password->top + password->bottom) / 2);
      XSync(x, False);
      ASSERT_EQ(probe->next_line(), "button down 1");
      ASSERT_EQ(probe->next_line(), "button up 1");
    } else {
      own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      own_entry = gtk_entry_new();
      gtk_container_add(GTK_CONTAINER(own), own_entry);
      gtk_window_set_default_size(GTK_WINDOW(own), 200, 60);
      gtk_window_move(GTK_WINDOW(own), point.x - 100, point.y - 30);
      gtk_widget_show_all(own);
      gtk_widget_grab_focus(own_entry);
    }
    ASSERT_TRUE(run_until(
        *app, [&] { return desktop->root_ancestor(desktop->window_at(point)) != dialog_window; }));
    // The program's pointer, where it clicked, is over the new window now
    // (the server looks again once the pointer moves), and the X focus
    // stays on the dialog, whatever the new window asked for.
    const int pointer = desktop->injection_devices().master_pointer;
    for (const int dx : {1, 0})
      XIWarpPointer(x, pointer, None, DefaultRootWindow(x), 0, 0, 0, 0, point.x + dx, point.y);
    const Window under_pointer = desktop->root_ancestor(pointer_window(pointer));
    ASSERT_NE(under_pointer, 0u);
    ASSERT_NE(under_pointer, dialog_window);
    focus(dialog_window);

    computer::Action typing;
    typing.type = "type";
    typing.text = "Ada\n";
    const auto typed = act(typing);
    ASSERT_TRUE(typed) << typed.error().text;
    // The dialog answers its entry's text once its Return came: every key
    // reached it, and none can have reached the cover.
    EXPECT_EQ(dialog.next_line(), "Ada");
    if (own) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(own_entry)), "");
      gtk_widget_destroy(own);
    }
    if (terminal) {
      terminal.reset();
      EXPECT_EQ(file_text(folder.path() / "terminal-input"), "");
    }
  }
}

// A dialog whose X focus went elsewhere gets no key, nor does the window
// that has the focus now.
TEST_F(InputE2e, NothingIsTypedWhileAnotherWindowHoldsTheKeyboard) {
  ChildProgram dialog("zenity", {"--entry", "--title", "Name", "--text", "Your name"});
  const Window dialog_window = allow_program(dialog, "/usr/bin/zenity");
  ASSERT_NE(dialog_window, 0u);
  ASSERT_TRUE(observe_until([&](const auto& o) { return has_focus(o, edit_role); }));
  Probe other({"--title", "Other", "--x", "0", "--y", "0"});
  ASSERT_TRUE(other.next_line().starts_with("ready "));
  focus(window_of(other.pid()));
  computer::Action typing;
  typing.type = "type";
  typing.text = "Ada\n";
  const auto refused = act(typing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, computer::foreground_changed);
  // The dialog is still open and its entry empty.
  focus(dialog_window);
  ASSERT_TRUE(observe_until([&](const auto&) { return first_of_role(edit_role); }));
  EXPECT_EQ(first_of_role(edit_role)->value, "");
}

// Each kind of character, typed into a real editor, is read back from it
// as itself.
TEST_F(InputE2e, EveryKindOfCharacterReachesTheEditorAsItself) {
  // The editor keeps its settings and history in a home of its own.
  testing::TempDir home;
  const testing::ScopedVariable home_variable{"HOME", home.path().string()};
  ChildProgram editor("gedit", {"--standalone", "--new-window"});
  ASSERT_NE(allow_program(editor, "/usr/bin/gedit"), 0u);
  // A new document's text view has the caret.
  ASSERT_TRUE(observe_until([&](const auto& o) { return has_focus(o, edit_role); }))
      << (observed ? observed->focused_element_id.value_or("no focus") : observed.error().text);

  const std::vector<std::pair<std::string, std::string>> kinds{
      {"capitals", "Hello World ABC"},
      {"shifted punctuation", " !\"#$%&()*+:<>?@^_{|}~"},
      {"characters of other levels", " €£ß¥§"},
      {"Chinese", " 中文输入"},
      {"accents", " ÉéÀàÇçÑñÜü"},
      {"emoji", " 😀👍"},
  };
  std::string expected;
  for (const auto& [kind, text] : kinds) {
    SCOPED_TRACE(kind);
    computer::Action typing;
    typing.type = "type";
    typing.text = text;
    const auto typed = act(typing);
    ASSERT_TRUE(typed) << typed.error().text;
    expected += text;
    ASSERT_TRUE(observe_until([&](const auto& o) {
      const auto* view = first_of_role(edit_role);
      return view && view->value == expected && has_focus(o, edit_role);
    })) << (first_of_role(edit_role) ? first_of_role(edit_role)->value.value_or("no value")
                                     : "no text view");
  }
}

// The wheel buttons the program's pointer presses for one wheel event: a
// move sent after it marks the end of what it gave.
TEST_F(InputE2e, AWheelAmountBelowOneClickStillScrollsOneClick) {
  const int source = desktop->injection_devices().xtest_pointer;
  ASSERT_NE(source, 0);
  int opcode = 0, event = 0, error = 0;
  ASSERT_TRUE(XQueryExtension(x, "XInputExtension", &opcode, &event, &error));
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(x, DefaultRootWindow(x), &mask, 1);
  XSync(x, False);
  const auto pressed_for = [&](std::uint32_t flags, std::int32_t amount) {
    platform::InjectedInput end = computer::native::mouse_event(mouse_move | mouse_absolute);
    end.x = end.y = 30'000 + amount;  // a place of its own each time, so that it moves
    const std::array events{computer::native::mouse_event(flags, amount), end};
    EXPECT_EQ(desktop->send_input(events), 2u);
    std::vector<int> buttons;
    for (;;) {
      XEvent next;
      XNextEvent(x, &next);
      if (next.type != GenericEvent || next.xcookie.extension != opcode ||
          !XGetEventData(x, &next.xcookie))
        continue;
      const auto* raw = static_cast<const XIRawEvent*>(next.xcookie.data);
      const bool ours = raw->deviceid == source, motion = raw->evtype == XI_RawMotion;
      if (ours && !motion) buttons.push_back(raw->detail);
      XFreeEventData(x, &next.xcookie);
      if (ours && motion) return buttons;
    }
  };
  struct Case {
    std::uint32_t flags;
    std::int32_t amount;
    std::vector<int> buttons;
  };
  for (const Case& wheel : std::vector<Case>{{mouse_wheel, 30, {4}},
                                             {mouse_wheel, -1, {5}},
                                             {mouse_hwheel, 60, {7}},
                                             {mouse_hwheel, -119, {6}},
                                             {mouse_wheel, 120, {4}},
                                             {mouse_wheel, -240, {5, 5}}}) {
    SCOPED_TRACE(wheel.amount);
    EXPECT_EQ(pressed_for(wheel.flags, wheel.amount), wheel.buttons);
  }
}

// The person types in a window of their own while the program asks, again
// and again, whether the desktop is theirs: their window neither loses nor
// regains the focus for it. A property change after the questions marks
// the end of what the window was told.
TEST_F(InputE2e, AskingForTheDesktopMovesNoFocusOfThePersonsWindow) {
  Probe person_window({"--title", "Mine", "--x", "100", "--y", "100"});
  ASSERT_TRUE(person_window.next_line().starts_with("ready "));
  const Window mine = window_of(person_window.pid());
  ASSERT_NE(mine, 0u);
  focus(mine);
  XSelectInput(x, mine, FocusChangeMask | PropertyChangeMask);
  XSync(x, False);
  for (int asked = 0; asked < 5; ++asked)
    EXPECT_TRUE(computer::native::input_desktop_is_default(*desktop));
  const Atom mark = XInternAtom(x, "CORVANE_TEST_MARK", False);
  const unsigned char value = 1;
  XChangeProperty(x, mine, mark, XA_CARDINAL, 8, PropModeReplace, &value, 1);
  std::vector<int> focus_changes;
  for (;;) {
    XEvent event;
    XWindowEvent(x, mine, FocusChangeMask | PropertyChangeMask, &event);
    if (event.type == PropertyNotify && event.xproperty.atom == mark) break;
    if (event.type == FocusIn || event.type == FocusOut) focus_changes.push_back(event.type);
  }
  EXPECT_EQ(focus_changes, std::vector<int>{});
}

// A combo box's menu holds the keyboard while it is open, whether the
// program's click opened it or the person's: the next observation still
// goes through and sees the menu's items, and a click on one chooses it.
TEST_F(InputE2e, AnOpenMenuLeavesControlStanding) {
  for (const bool by_person : {false, true}) {
    SCOPED_TRACE(by_person ? "the person's click" : "the program's click");
    ChildProgram form("zenity", {"--forms", "--title", "Form", "--add-combo", "Pick",
                                 "--combo-values", "one|two|three"});
    ASSERT_NE(allow_program(form, "/usr/bin/zenity"), 0u);
    ASSERT_TRUE(observe_until([&](const auto&) { return first_of_role("uia:50003"); }))
        << (observed ? "no combo box" : observed.error().text);
    const auto* combo = first_of_role("uia:50003");
    if (by_person) {
      auto person = testing::PersonInput::open();
      ASSERT_TRUE(person);
      person->click((combo->rect.left + combo->rect.right) / 2,
                    (combo->rect.top + combo->rect.bottom) / 2);
    } else {
      computer::Action open;
      open.type = "click";
      open.element_id = combo->id;
      const auto opened = act(open);
      ASSERT_TRUE(opened) << opened.error().text;
    }
    const auto labelled = [&](std::string_view role, std::string_view label) {
      std::optional<computer::ObservedElement> found;
      if (!observed) return found;
      for (const auto& element : observed->elements)
        if (element.role == role && element.label == label && element.enabled) found = element;
      return found;
    };
    ASSERT_TRUE(observe_until([&](const auto&) {
      return labelled("uia:50011", "two").has_value();
    })) << (observed ? "no menu item" : observed.error().text);
    EXPECT_TRUE(computer::native::input_desktop_is_default(*desktop));

    // The menu is a window of the form's own over it: a second action
    // chooses an item in it, and the form answers with that choice.
    computer::Action choose;
    choose.type = "click";
    choose.element_id = labelled("uia:50011", "two")->id;
    const auto chosen = act(choose);
    ASSERT_TRUE(chosen) << chosen.error().text;
    ASSERT_TRUE(observe_until([&](const auto&) {
      return labelled("uia:50000", "OK") && !labelled("uia:50011", "two");
    })) << (observed ? "the menu stays open" : observed.error().text);
    computer::Action confirm;
    confirm.type = "click";
    confirm.element_id = labelled("uia:50000", "OK")->id;
    const auto confirmed = act(confirm);
    ASSERT_TRUE(confirmed) << confirmed.error().text;
    EXPECT_EQ(form.next_line(), "two");
  }
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
