// Computer control's desktop on a private X server with a private session
// bus: the probe application found with its process, path and place, the
// program's own windows left out, a keyboard grab that is no lock, the
// overlay shown without the focus and stopped by the person's click, the
// person's input told apart from the program's own injection device; and
// the probe named and shown in the catalogue by the desktop entry that
// launches it.
#include "computer_desktop_fixture.hpp"

namespace corvane::platform::linux_desktop {
namespace {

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

// An open menu holds a keyboard grab: the desktop stays the person's
// ordinary one, and asking never takes the keyboard from its holder.
TEST_F(ComputerDesktopE2e, AKeyboardGrabOfAnotherClientLeavesTheDefaultDesktop) {
  ASSERT_TRUE(person->grab_keyboard());
  EXPECT_TRUE(computer::native::input_desktop_is_default(*desktop));
  EXPECT_TRUE(computer::native::visible_app_windows(*desktop).has_value());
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

}  // namespace
}  // namespace corvane::platform::linux_desktop
