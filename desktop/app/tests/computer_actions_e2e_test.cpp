// The probe's window on a private X server observed with its picture, its
// controls from the accessibility bus and the focus the person gave it,
// brought in front of another client's window over it, and acted on: a
// click, typing, and the refusals of a password entry, a covered button (by
// another window, or another client's popup) and a drag the person's mouse
// interrupts.
#include "computer_desktop_fixture.hpp"

namespace corvane::platform::linux_desktop {
namespace {

TEST_F(ComputerDesktopE2e, AWindowThatIsNotDrawnGivesNoPictureAndTheProgramsOwnHasNoTree) {
  const Window plain = XCreateSimpleWindow(x, DefaultRootWindow(x), 40, 40, 60, 30, 0, 0, 0);
  XSync(x, False);
  // Not mapped yet: nothing is drawn.
  const auto unmapped = desktop->capture_window(plain, 60, 30);
  ASSERT_TRUE(unmapped);
  EXPECT_FALSE(unmapped->rendered);
  EXPECT_EQ(unmapped->pixels.size(), 60u * 30 * 4);
  XMapWindow(x, plain);
  XSync(x, False);
  ASSERT_TRUE(run_until(*app, [&] { return viewable(plain); }));
  // Mapped with a black background: read in full, and blank; asked for more
  // rows than it has, it gives its own.
  const auto black = desktop->capture_window(plain, 60, 40);
  ASSERT_TRUE(black);
  EXPECT_TRUE(black->rendered);
  EXPECT_EQ(black->rows_read, 30u);
  EXPECT_TRUE(std::ranges::all_of(black->pixels, [](std::uint8_t byte) { return byte == 0; }));
  EXPECT_EQ(desktop->element_tree(plain, 250).error(), ElementTreeFailure::root_unreadable);
  EXPECT_FALSE(desktop->focused_element(plain).has_value());
  XDestroyWindow(x, plain);
  XSync(x, False);
  const auto gone = desktop->capture_window(plain, 60, 30);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->rendered);
  EXPECT_EQ(desktop->element_tree(plain, 250).error(), ElementTreeFailure::root_unreadable);
}

TEST_F(ComputerDesktopE2e, TheProbesWindowIsObservedWithItsPictureItsControlsAndThePersonsFocus) {
  Probe probe(
      {"--title", "Observed", "--x", "300", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_NO_FATAL_FAILURE(observe_probe(probe));

  EXPECT_EQ(observed->window_context,
            (computer::WindowContext{static_cast<std::uint32_t>(probe.pid()), 300, 100, 400, 200}));
  EXPECT_EQ(observed->width, 400u);
  EXPECT_EQ(observed->height, 200u);
  const auto picture = testing::read_png_data_url(observed->screenshot);
  ASSERT_TRUE(picture) << picture.error().text;
  EXPECT_EQ(picture->width, 400u);
  EXPECT_EQ(picture->height, 200u);
  // Drawn content: more than the window's background colour.
  std::set<std::array<std::uint8_t, 3>> colours;
  for (std::size_t at = 0; at + 3 <= picture->pixels.size(); at += 3)
    colours.insert({picture->pixels[at], picture->pixels[at + 1], picture->pixels[at + 2]});
  EXPECT_GT(colours.size(), 8u);

  const auto* button = find_element(*observed, "uia:50000", "Press");
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->enabled);
  EXPECT_EQ(button->value, std::nullopt);
  const auto* unavailable = find_element(*observed, "uia:50000", "Unavailable");
  ASSERT_TRUE(unavailable);
  EXPECT_FALSE(unavailable->enabled);
  // One edit field: the entry; the password entry is never listed.
  std::vector<const computer::ObservedElement*> edits;
  for (const auto& element : observed->elements)
    if (element.role == "uia:50004") edits.push_back(&element);
  ASSERT_EQ(edits.size(), 1u);
  const auto entry = *edits.front();
  EXPECT_EQ(entry.value, "");
  EXPECT_TRUE(entry.enabled);
  for (const auto& element : observed->elements) {
    EXPECT_GE(element.bounds.x, 0.0) << element.id;
    EXPECT_LE(element.bounds.x + element.bounds.width, 400.0) << element.id;
  }

  // The person clicks into the entry and types.
  person->click(300 + static_cast<int>(entry.bounds.x + entry.bounds.width / 2),
                100 + static_cast<int>(entry.bounds.y + entry.bounds.height / 2));
  person->press_key(XK_h);
  person->press_key(XK_i);
  std::string line;
  while ((line = probe.next_line()) != "entry hi" && !line.empty()) {
  }
  ASSERT_EQ(line, "entry hi");
  ASSERT_TRUE(observe_until([&](const auto& o) { return o.focused_element_id == entry.id; }))
      << (observed ? observed->focused_element_id.value_or("no focus") : observed.error().text);
  const auto typed =
      std::ranges::find(observed->elements, entry.id, &computer::ObservedElement::id);
  ASSERT_NE(typed, observed->elements.end());
  EXPECT_EQ(typed->value, "hi");
  ASSERT_TRUE(cache.snapshot);
  EXPECT_EQ(cache.snapshot->focused_runtime_id, typed->runtime_id);
  EXPECT_EQ(cache.snapshot->window.pid, static_cast<std::uint32_t>(probe.pid()));
}

TEST_F(ComputerDesktopE2e, TheProbesButtonIsClickedItsEntryTypedAndItsPasswordEntryRefused) {
  Probe probe(
      {"--title", "Acted", "--x", "200", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_NO_FATAL_FAILURE(observe_probe(probe));
  const auto observe_again = [&] {
    observed = computer::native::observe_window(cache, *desktop, state, request);
    ASSERT_TRUE(observed) << observed.error().text;
  };

  computer::Action click;
  click.type = "click";
  click.element_id = find_element(*observed, "uia:50000", "Press")->id;
  const auto clicked = act(click);
  ASSERT_TRUE(clicked) << clicked.error().text;
  EXPECT_EQ(lines_until(probe, "pressed 1"),
            (std::vector<std::string>{"button down 1", "button up 1", "pressed 1"}));

  // The probe takes the focus in its own time after a click: the entry is
  // given it first, so the typing's own click leaves it where it is.
  observe_again();
  ASSERT_TRUE(find_entry(*observed));
  computer::Action focusing;
  focusing.type = "click";
  focusing.element_id = find_entry(*observed)->id;
  const auto focused = act(focusing);
  ASSERT_TRUE(focused) << focused.error().text;
  ASSERT_TRUE(observe_until([](const computer::ComputerObservation& o) {
    const auto* entry = find_entry(o);
    return entry && o.focused_element_id == entry->id;
  })) << (observed ? observed->focused_element_id.value_or("no focus") : observed.error().text);

  // Letters on their keys, and a character no key has on a spare key code.
  computer::Action typing;
  typing.type = "type";
  typing.text = "ab中";
  typing.element_id = find_entry(*observed)->id;
  const auto typed = act(typing);
  ASSERT_TRUE(typed) << typed.error().text;
  const auto heard = lines_until(probe, "entry ab中");
  EXPECT_EQ(heard.back(), "entry ab中") << ::testing::PrintToString(heard);
  observe_again();
  ASSERT_TRUE(find_entry(*observed));
  EXPECT_EQ(find_entry(*observed)->value, "ab中");
  // Its key code stays lent after the release, until the layer closes.
  const auto lent_for_typing = [&] {
    int low = 0, high = 0, per_code = 0;
    XDisplayKeycodes(x, &low, &high);
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(low), high - low + 1, &per_code);
    if (!map) return false;
    KeySym* const end = map + (high - low + 1) * per_code;
    const bool found = std::find(map, end, KeySym{0x0100'4E2D}) != end;
    XFree(map);
    return found;
  };
  EXPECT_TRUE(lent_for_typing());

  // The password entry is never listed; a click aimed at its place is
  // refused and sends nothing: the next button event the probe hears is the
  // next click's.
  const auto password = password_entry(cache.snapshot->window.handle);
  ASSERT_TRUE(password);
  const auto& window = cache.snapshot->window.rect;
  computer::Action aimed;
  aimed.type = "click";
  aimed.x = (password->left + password->right) / 2 - window.left;
  aimed.y = (password->top + password->bottom) / 2 - window.top;
  const auto refused = act(aimed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "目标不是允许操作的普通控件");
  observe_again();
  ASSERT_TRUE(act(click));
  EXPECT_EQ(lines_until(probe, "pressed 2"),
            (std::vector<std::string>{"button down 1", "button up 1", "pressed 2"}));
  context.reset();
  desktop.reset();
  EXPECT_FALSE(lent_for_typing());
}

// What lies over the button after the observation: another application's
// window, or a popup of another client that names the observed window as
// the one it was opened from (only the observed window's own client's
// popups count as part of it).
enum class ButtonCover { window, foreign_popup };

TEST_F(ComputerDesktopE2e, AClickOnAButtonAnotherWindowCoversIsRefusedAndSendsNothing) {
  for (const ButtonCover kind : {ButtonCover::window, ButtonCover::foreign_popup}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Probe probe(
        {"--title", "Covered", "--x", "200", "--y", "100", "--width", "400", "--height", "200"});
    ASSERT_NO_FATAL_FAILURE(observe_probe(probe));
    const Window observed_window = cache.snapshot->window.handle;
    computer::Action click;
    click.type = "click";
    click.element_id = find_element(*observed, "uia:50000", "Press")->id;
    const ScreenRect button = find_element(*observed, "uia:50000", "Press")->rect;
    const ScreenPoint centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};

    std::optional<Probe> cover;
    Window popup = 0;
    if (kind == ButtonCover::window) {
      cover.emplace(std::vector<std::string>{
          "--title", "Cover", "--x", std::to_string(button.left), "--y", std::to_string(button.top),
          "--width", std::to_string(button.right - button.left), "--height", "150"});
      ASSERT_GT(cover->pid(), 0);
      ASSERT_TRUE(cover->next_line().starts_with("ready "));
    } else {
      XSetWindowAttributes attributes{};
      attributes.override_redirect = True;
      popup =
          XCreateWindow(x, DefaultRootWindow(x), button.left, button.top,
                        static_cast<unsigned>(button.right - button.left), 150, 0, CopyFromParent,
                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
      XSetTransientForHint(x, popup, observed_window);
      XMapRaised(x, popup);
      XSync(x, False);
      ASSERT_TRUE(run_until(*app, [&] { return desktop->window_at(centre) == popup; }));
    }
    ASSERT_NE(desktop->root_ancestor(desktop->window_at(centre)), observed_window);
    const auto covered = act(click);
    ASSERT_FALSE(covered);
    EXPECT_EQ(covered.error().text, "操作位置被其它窗口遮挡，请重新观察");

    // Once the cover is gone the same click goes through, and its press is
    // the first the probe hears.
    cover.reset();
    if (popup) XDestroyWindow(x, popup);
    XSync(x, False);
    ASSERT_TRUE(run_until(*app, [&] {
      return desktop->root_ancestor(desktop->window_at(centre)) == observed_window;
    }));
    observed = computer::native::observe_window(cache, *desktop, state, request);
    ASSERT_TRUE(observed) << observed.error().text;
    const auto clicked = act(click);
    ASSERT_TRUE(clicked) << clicked.error().text;
    EXPECT_EQ(lines_until(probe, "pressed 1"),
              (std::vector<std::string>{"button down 1", "button up 1", "pressed 1"}));
  }
}

// Another client's top level over the observed window's button, a plain
// one or a popup that names the observed window as the one it came from:
// the next observation brings the observed window in front of it (only a
// window with nothing but its own popups over it is left in place).
TEST_F(ComputerDesktopE2e, AnObservationBringsTheWindowInFrontOfAnotherClientsWindowOverIt) {
  for (const bool override_redirect : {false, true}) {
    SCOPED_TRACE(override_redirect ? "popup" : "window");
    Probe probe(
        {"--title", "Covered", "--x", "200", "--y", "100", "--width", "400", "--height", "200"});
    ASSERT_NO_FATAL_FAILURE(observe_probe(probe));
    const Window observed_window = cache.snapshot->window.handle;
    const ScreenRect button = find_element(*observed, "uia:50000", "Press")->rect;
    const ScreenPoint centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    XSetWindowAttributes attributes{};
    attributes.override_redirect = override_redirect;
    const Window cover =
        XCreateWindow(x, DefaultRootWindow(x), button.left, button.top,
                      static_cast<unsigned>(button.right - button.left), 150, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    if (override_redirect) XSetTransientForHint(x, cover, observed_window);
    XMapRaised(x, cover);
    XSync(x, False);
    ASSERT_TRUE(run_until(*app, [&] { return desktop->window_at(centre) == cover; }));

    observed = computer::native::observe_window(cache, *desktop, state, request);
    ASSERT_TRUE(observed) << observed.error().text;
    EXPECT_TRUE(run_until(*app, [&] {
      return desktop->root_ancestor(desktop->window_at(centre)) == observed_window;
    }));
    XDestroyWindow(x, cover);
    XSync(x, False);
  }
}

TEST_F(ComputerDesktopE2e, ThePersonsMoveDuringADragFailsItAndLeavesNoButtonDown) {
  start_overlay();
  Probe probe(
      {"--title", "Dragged", "--x", "200", "--y", "150", "--width", "400", "--height", "200"});
  ASSERT_NO_FATAL_FAILURE(observe_probe(probe, find_entry));
  // A task running and its action being dispatched, as the worker marks them.
  (void)state.core.with([](computer::ControlRecord& record) { record.current_task_id = "task-1"; });
  state.active.store(true);
  ASSERT_TRUE(computer::set_dispatching(state, state.connection_generation.load(), true));

  // Across the entry, from its centre to near its left end.
  const auto& entry = *find_entry(*observed);
  computer::Action drag;
  drag.type = "drag";
  drag.element_id = entry.id;
  drag.to_x = entry.bounds.x + 4;
  drag.to_y = entry.bounds.y + entry.bounds.height / 2;
  // The person moves the mouse in the pause after the fifth step, and the
  // overlay's next tick stops the task.
  int pauses = 0;
  computer::GuardClock clock;
  clock.pause = [&](std::chrono::milliseconds) {
    if (++pauses != 5) return;
    person->move_to(900, 650);
    EXPECT_TRUE(run_until(*app, [&] { return last_message() == computer::takeover_stop; }));
  };
  const auto dragged = act(drag, clock);
  ASSERT_FALSE(dragged);
  EXPECT_EQ(dragged.error().text, "电脑连接或本地授权已改变，旧动作已撤销");
  EXPECT_EQ(pauses, 5);

  // The left button went down on the entry and up again, and the server has
  // it up.
  EXPECT_EQ(lines_until(probe, "button up 1"),
            (std::vector<std::string>{"button down 1", "button up 1"}));
  Window root = 0, child = 0;
  double root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  XIButtonState buttons{};
  XIModifierState modifiers{};
  XIGroupState group{};
  ASSERT_TRUE(XIQueryPointer(x, desktop->injection_devices().master_pointer, DefaultRootWindow(x),
                             &root, &child, &root_x, &root_y, &win_x, &win_y, &buttons, &modifiers,
                             &group));
  const bool left_down = buttons.mask_len > 0 && XIMaskIsSet(buttons.mask, 1);
  if (buttons.mask) XFree(buttons.mask);
  EXPECT_FALSE(left_down);
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
