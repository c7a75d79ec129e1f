// Computer control's desktop on a private X server with a private session
// bus: the probe application found with its process, path and place, the
// program's own windows left out, the lock a keyboard grab stands for, the
// overlay shown without the focus and stopped by the person's click, the
// person's input told apart from the program's own injection device, the
// probe's window observed with its picture, its controls from the
// accessibility bus and the focus the person gave it, and acted on: a click,
// typing, and the refusals of a password entry, a covered button and a drag
// the person's mouse interrupts; and the probe named and shown in the
// catalogue by the desktop entry that launches it.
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
#include "cached_action.hpp"
#include "live_desktop.hpp"
#include "loop_until.hpp"
#include "probe_process.hpp"

namespace corvane::platform::linux_desktop {
namespace {

const computer::ObservedElement* find_element(const computer::ComputerObservation& observation,
                                              std::string_view role, std::string_view label) {
  for (const auto& element : observation.elements)
    if (element.role == role && element.label == label) return &element;
  return nullptr;
}

bool has_button(const computer::ComputerObservation& observation) {
  return find_element(observation, "uia:50000", "Press");
}

// The probe's one edit field, its entry (the password entry is never listed).
const computer::ObservedElement* find_entry(const computer::ComputerObservation& observation) {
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
std::vector<std::string> lines_until(Probe& probe, const std::string& wanted) {
  std::vector<std::string> lines;
  do lines.push_back(probe.next_line());
  while (lines.back() != wanted && !lines.back().empty());
  return lines;
}

TEST_F(ComputerDesktopE2e, TheProbeIsListedWithItsProcessPathAndPlaceAndTheProgramsWindowsAreNot) {
  // A window of the test program itself, which is never a candidate.
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(own), 200, 100);
  gtk_window_move(GTK_WINDOW(own), 40, 600);
  gtk_widget_show_all(own);
  ASSERT_TRUE(run_until(*app, [&] { return gtk_widget_get_mapped(own); }));
  const auto own_window = gdk_x11_window_get_xid(gtk_widget_get_window(own));

  Probe probe({"--title", "Probe", "--x", "300", "--y", "100", "--width", "400", "--height", "300",
               "--second-window"});
  ASSERT_GT(probe.pid(), 0);
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  std::vector<computer::WindowEntry> found;
  ASSERT_TRUE(run_until(*app, [&] {
    found.clear();
    const auto listed = computer::native::visible_app_windows(*desktop).value();
    for (const auto& entry : listed)
      if (entry.pid == static_cast<std::uint32_t>(probe.pid())) found.push_back(entry);
    return found.size() == 2;
  }));
  const std::string path = std::filesystem::canonical(CORVANE_PROBE_APP).string();
  for (const auto& entry : found) {
    EXPECT_EQ(entry.image_path, path);
    EXPECT_EQ(entry.app_id, computer::app_id_of(path));
  }
  std::vector<ScreenRect> rects{found[0].rect, found[1].rect};
  std::ranges::sort(rects, {}, &ScreenRect::left);
  EXPECT_EQ(rects[0], (ScreenRect{300, 100, 700, 400}));
  EXPECT_EQ(rects[1], (ScreenRect{720, 100, 1120, 400}));

  const auto windows = desktop->top_level_windows().value();
  EXPECT_NE(std::ranges::find(windows, own_window), windows.end());
  const auto listed = computer::native::visible_app_windows(*desktop).value();
  for (const auto& entry : listed)
    EXPECT_NE(entry.pid, static_cast<std::uint32_t>(getpid())) << std::hex << entry.handle;
  const auto apps = computer::running_apps(*desktop).value();
  EXPECT_EQ(std::ranges::count(
                apps, computer::RunningApp{computer::app_id_of(path), "corvane_probe_app", path}),
            1);
  gtk_widget_destroy(own);
}

TEST_F(ComputerDesktopE2e, TheCatalogueNamesAndShowsTheProbeByTheDesktopEntryThatLaunchesIt) {
  testing::TempDir data;
  const std::string path = std::filesystem::canonical(CORVANE_PROBE_APP).string();
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 24 * 24; ++i)
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i), 0x80, 0x10, 0xFF});
  const auto icon = png::encode(24, 24, png::ColourType::rgba, rgba).value();
  std::ofstream(data.path() / "probe.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(icon.data()), std::streamsize(icon.size()));
  std::filesystem::create_directories(data.path() / "applications");
  std::ofstream(data.path() / "applications/corvane-probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=Probe\nName[zh_CN]=探针\nExec=" << path
      << " --title %U\nIcon=" << (data.path() / "probe.png").string() << "\n";
  testing::ScopedVariable data_home{"XDG_DATA_HOME", data.path().string()};

  Probe probe(
      {"--title", "Probe", "--x", "300", "--y", "100", "--width", "400", "--height", "300"});
  ASSERT_GT(probe.pid(), 0);
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  // For the catalogue only: the probe would warn of a locale the machine may lack.
  testing::ScopedVariable language{"LC_ALL", "zh_CN.UTF-8"};
  const auto app_id = computer::app_id_of(path);
  std::optional<computer::AppEntry> listed;
  ASSERT_TRUE(run_until(*app, [&] {
    auto entries = computer::native::list_apps(*desktop);
    for (auto& entry : entries.value())
      if (entry.app_id == app_id) listed = std::move(entry);
    return listed.has_value();
  }));
  EXPECT_EQ(listed->name, "探针");
  ASSERT_TRUE(listed->icon.has_value());
  const auto shown = testing::read_png_data_url(*listed->icon);
  ASSERT_TRUE(shown.has_value()) << shown.error().text;
  EXPECT_EQ(std::tuple(shown->width, shown->height, shown->colour_type), std::tuple(24u, 24u, 6));
  EXPECT_EQ(shown->pixels, rgba);
}

TEST_F(ComputerDesktopE2e, AWindowGoneWhileReadAndAProcessGoneAreDroppedWithoutFailure) {
  const Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, 100, 100, 0, 0, 0);
  XMapWindow(x, gone);
  XSync(x, False);
  const auto listed = desktop->top_level_windows().value();
  EXPECT_NE(std::ranges::find(listed, gone), listed.end());
  XDestroyWindow(x, gone);
  XSync(x, False);
  EXPECT_EQ(desktop->window_facts(gone), std::nullopt);
  EXPECT_EQ(desktop->root_ancestor(gone), 0u);
  EXPECT_EQ(desktop->window_process(gone), std::nullopt);
  EXPECT_EQ(computer::native::read_window(*desktop, gone), std::nullopt);
  // A process id no process has.
  EXPECT_EQ(desktop->process_access(0x7ffffff0), ProcessAccess::unavailable);
  EXPECT_EQ(desktop->image_path(0x7ffffff0), std::nullopt);
  EXPECT_EQ(desktop->input_desktop_name(), "Default");
  EXPECT_TRUE(computer::native::visible_app_windows(*desktop).has_value());
  // The layer's own connection carries on after the errors.
  EXPECT_EQ(desktop->own_process_id(), static_cast<std::uint32_t>(getpid()));
  EXPECT_TRUE(desktop->top_level_windows().has_value());
}

TEST_F(ComputerDesktopE2e, ThePrivateSessionStartsTheAccessibilityBusOnDemand) {
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(session);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 20'000, nullptr, &error);
  ASSERT_TRUE(reply) << (error ? error->message : "no answer");
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  EXPECT_TRUE(std::string(address).starts_with("unix:")) << address;
  g_variant_unref(reply);
  g_object_unref(session);
}

TEST_F(ComputerDesktopE2e, AKeyboardGrabOfAnotherClientIsNoDefaultDesktop) {
  EXPECT_TRUE(computer::native::input_desktop_is_default(*desktop));
  ASSERT_TRUE(person->grab_keyboard());
  EXPECT_FALSE(computer::native::input_desktop_is_default(*desktop));
  EXPECT_EQ(computer::native::visible_app_windows(*desktop).error().text,
            computer::desktop_unavailable);
  person->release_keyboard();
  EXPECT_TRUE(computer::native::input_desktop_is_default(*desktop));
}

TEST_F(ComputerDesktopE2e, TheOverlayShowsWithoutTheFocusAndThePersonsClickOnItsButtonStops) {
  start_overlay();
  const auto overlay = static_cast<Window>(context->overlay_window.load());
  ASSERT_NE(overlay, 0u);
  EXPECT_FALSE(viewable(overlay));
  ASSERT_TRUE(computer::enable(state, {"/usr/bin/gedit"}));
  ASSERT_TRUE(run_until(*app, [&] { return viewable(overlay); }));
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x, overlay, &attributes));
  int left = 0, top = 0;
  Window child = 0;
  XTranslateCoordinates(x, overlay, DefaultRootWindow(x), 0, 0, &left, &top, &child);
  EXPECT_EQ(left, 20);
  EXPECT_EQ(top, 20);
  EXPECT_EQ(attributes.width, 460);
  EXPECT_EQ(attributes.height, 84);
  EXPECT_TRUE(attributes.override_redirect);
  EXPECT_TRUE(computer::native::is_overlay_window(*context, overlay));

  // The person clicks the stop button; the overlay never took the keyboard.
  person->click(20 + 16 + 210, 20 + 38 + 16);
  ASSERT_TRUE(run_until(*app, [&] { return !computer::current_status(state).enabled; }));
  EXPECT_EQ(last_message(), "电脑控制已停止");
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  EXPECT_NE(focus, overlay);
  ASSERT_TRUE(run_until(*app, [&] { return !viewable(overlay); }));
}

TEST_F(ComputerDesktopE2e, ThePersonsKeyTakesOverAndTheProgramsOwnDeviceDoesNot) {
  start_overlay();
  ASSERT_TRUE(computer::enable(state, {"/usr/bin/gedit"}));
  (void)state.core.with([](computer::ControlRecord& record) {
    record.connected = true;
    record.current_task_id = "task-1";
  });
  state.active.store(true);
  const auto generation = state.control_generation.load();

  // The program's own device: a key through the XTEST slave of its master.
  std::mutex mutex;
  std::vector<InputEvent> seen;
  auto watch = desktop->watch_input({.event =
                                         [&](const InputEvent& event) {
                                           std::lock_guard lock(mutex);
                                           seen.push_back(event);
                                         },
                                     .lost = [] {}});
  ASSERT_TRUE(watch);
  const auto devices = desktop->injection_devices();
  ASSERT_NE(devices.xtest_keyboard, 0);
  XDevice* device = XOpenDevice(x, static_cast<XID>(devices.xtest_keyboard));
  ASSERT_TRUE(device);
  const KeyCode key = XKeysymToKeycode(x, XK_a);
  XTestFakeDeviceKeyEvent(x, device, key, True, nullptr, 0, CurrentTime);
  XTestFakeDeviceKeyEvent(x, device, key, False, nullptr, 0, CurrentTime);
  XSync(x, False);
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return seen.size();
  };
  ASSERT_TRUE(run_until(*app, [&] { return count() >= 2; }));
  // The person moves the pointer between dispatches: no take-over either.
  person->move_to(900, 700);
  ASSERT_TRUE(run_until(*app, [&] { return count() >= 3; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(seen[0].marked);
    EXPECT_TRUE(seen[1].marked);
    EXPECT_EQ(seen[0].kind, InputEvent::Kind::keyboard);
    EXPECT_FALSE(seen[2].marked);
    EXPECT_TRUE(seen[2].plain_move);
    EXPECT_EQ(seen[2].point, (ScreenPoint{900, 700}));
  }
  XCloseDevice(x, device);

  // The person's key, while a task is active, stops it within a tick.
  person->press_key(XK_a);
  ASSERT_TRUE(run_until(*app, [&] { return last_message() == "用户已接管，电脑操作已暂停"; }));
  {
    std::lock_guard lock(mutex);
    ASSERT_GE(seen.size(), 5u);
    EXPECT_FALSE(seen[3].marked);
    EXPECT_EQ(seen[3].kind, InputEvent::Kind::keyboard);
  }
  // One step for the person's press (and maybe its release), one for the stop;
  // the marked key and the move added none.
  const auto steps = state.control_generation.load() - generation;
  EXPECT_GE(steps, 2u);
  EXPECT_LE(steps, 3u);
  EXPECT_TRUE(computer::current_status(state).enabled);
  EXPECT_FALSE(state.active.load());
  EXPECT_EQ(state.core.with_even_if_broken(
                [](computer::ControlRecord& record) { return record.current_task_id; }),
            std::nullopt);
}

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
  const auto tree = desktop->element_tree(cache.snapshot->window.handle, 250);
  ASSERT_TRUE(tree);
  std::optional<ScreenRect> password;
  for (const auto& facts : *tree)
    if (facts && facts->password == true) password = facts->rect;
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

TEST_F(ComputerDesktopE2e, AClickOnAButtonAnotherWindowCoversIsRefusedAndSendsNothing) {
  Probe probe(
      {"--title", "Covered", "--x", "200", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_NO_FATAL_FAILURE(observe_probe(probe));
  const Window observed_window = cache.snapshot->window.handle;
  computer::Action click;
  click.type = "click";
  click.element_id = find_element(*observed, "uia:50000", "Press")->id;
  const ScreenRect button = find_element(*observed, "uia:50000", "Press")->rect;
  const ScreenPoint centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};

  // A second probe's window over the button, after the observation.
  std::optional<Probe> cover(
      std::in_place,
      std::vector<std::string>{"--title", "Cover", "--x", std::to_string(button.left), "--y",
                               std::to_string(button.top), "--width",
                               std::to_string(button.right - button.left), "--height", "150"});
  ASSERT_GT(cover->pid(), 0);
  ASSERT_TRUE(cover->next_line().starts_with("ready "));
  ASSERT_NE(desktop->root_ancestor(desktop->window_at(centre)), observed_window);
  const auto covered = act(click);
  ASSERT_FALSE(covered);
  EXPECT_EQ(covered.error().text, "操作位置被其它窗口遮挡，请重新观察");

  // Once the cover is gone the same click goes through, and its press is the
  // first the probe hears.
  cover.reset();
  ASSERT_TRUE(run_until(
      *app, [&] { return desktop->root_ancestor(desktop->window_at(centre)) == observed_window; }));
  observed = computer::native::observe_window(cache, *desktop, state, request);
  ASSERT_TRUE(observed) << observed.error().text;
  const auto clicked = act(click);
  ASSERT_TRUE(clicked) << clicked.error().text;
  EXPECT_EQ(lines_until(probe, "pressed 1"),
            (std::vector<std::string>{"button down 1", "button up 1", "pressed 1"}));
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
