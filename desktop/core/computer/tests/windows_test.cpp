#include "corvane/computer/windows.hpp"

#include <gtest/gtest.h>

#include "corvane/platform/fake/computer_desktop.hpp"

namespace corvane::computer {
namespace {

using platform::ProcessAccess;
using platform::ScreenRect;
using platform::WindowFacts;
using platform::fake::FakeComputerDesktop;

constexpr std::uint32_t own_pid = 4242;
constexpr const char* own_exe = "C:\\Program Files\\Pelicorn\\corvane.exe";

// An ordinary application window of its own process.
struct Desk : ::testing::Test {
  Desk() { desktop.set_own_process(own_pid, own_exe); }

  void add(platform::NativeWindow handle, std::uint32_t pid, std::string path,
           ScreenRect rect = {10, 10, 410, 310}, std::string class_name = "Notepad") {
    desktop.add_window(
        {handle,
         WindowFacts{
             .visible = true, .class_name = std::move(class_name), .pid = pid, .rect = rect}});
    desktop.set_process(pid, {ProcessAccess::ordinary, std::move(path)});
  }

  FakeComputerDesktop desktop;
};

TEST_F(Desk, TheDefaultDesktopCountsOnlyForAProgramThatIsNotElevated) {
  struct Case {
    std::optional<std::string> name;
    bool elevated;
    bool expected;
  };
  const Case cases[] = {
      {"Default", false, true},    {"default", false, true},   {"DEFAULT", false, true},
      {"Default", true, false},    {"Winlogon", false, false}, {std::nullopt, false, false},
      {"Default\n", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    desktop.set_input_desktop(c.name);
    desktop.set_elevated(c.elevated);
    EXPECT_EQ(native::input_desktop_is_default(desktop), c.expected)
        << c.name.value_or("<unreadable>") << (c.elevated ? " elevated" : "");
  }
}

TEST_F(Desk, OffTheDefaultDesktopTheListsFailAndOnItTheyMayBeEmpty) {
  for (const auto& name : {std::optional<std::string>("Winlogon"), std::optional<std::string>()}) {
    desktop.set_input_desktop(name);
    EXPECT_EQ(native::visible_app_windows(desktop).error().text, desktop_unavailable);
    EXPECT_EQ(running_apps(desktop).error().text, desktop_unavailable);
  }
  desktop.set_input_desktop("Default");
  desktop.set_elevated(true);
  EXPECT_EQ(running_apps(desktop).error().text, desktop_unavailable);
  desktop.set_elevated(false);
  EXPECT_EQ(native::visible_app_windows(desktop).value(), std::vector<WindowEntry>{});
  EXPECT_EQ(running_apps(desktop).value(), std::vector<RunningApp>{});
  // A window system that cannot be asked offers nothing, and fails nothing.
  add(1, 100, "C:\\Apps\\Editor.exe");
  desktop.failures.set("top_level_windows", "gone");
  EXPECT_EQ(native::visible_app_windows(desktop).value(), std::vector<WindowEntry>{});
}

TEST_F(Desk, ReadWindowDropsEveryWindowThatIsNoCandidate) {
  struct Case {
    const char* what;
    WindowFacts facts;
    std::optional<ProcessAccess> access;  // none: the process is unknown
    std::optional<std::string> path;
  };
  const WindowFacts good{
      .visible = true, .class_name = "Notepad", .pid = 100, .rect = ScreenRect{0, 0, 20, 20}};
  const auto with = [&](auto change) {
    WindowFacts facts = good;
    change(facts);
    return facts;
  };
  const std::string editor = "C:\\Apps\\Editor.exe";
  const Case cases[] = {
      {"hidden", with([](auto& f) { f.visible = false; }), ProcessAccess::ordinary, editor},
      {"minimised", with([](auto& f) { f.minimized = true; }), ProcessAccess::ordinary, editor},
      {"19 wide", with([](auto& f) {
         f.rect = ScreenRect{5, 5, 24, 25};
       }),
       ProcessAccess::ordinary, editor},
      {"19 high", with([](auto& f) {
         f.rect = ScreenRect{5, 5, 25, 24};
       }),
       ProcessAccess::ordinary, editor},
      {"inverted", with([](auto& f) {
         f.rect = ScreenRect{2147483600, 0, -2147483600, 50};
       }),
       ProcessAccess::ordinary, editor},
      {"no rectangle", with([](auto& f) { f.rect.reset(); }), ProcessAccess::ordinary, editor},
      {"Progman", with([](auto& f) { f.class_name = "Progman"; }), ProcessAccess::ordinary, editor},
      {"WorkerW", with([](auto& f) { f.class_name = "WorkerW"; }), ProcessAccess::ordinary, editor},
      {"terminal host", with([](auto& f) { f.class_name = "CASCADIA_HOSTING_WINDOW_CLASS"; }),
       ProcessAccess::ordinary, editor},
      {"console", with([](auto& f) { f.class_name = "ConsoleWindowClass"; }),
       ProcessAccess::ordinary, editor},
      {"no process", with([](auto& f) { f.pid.reset(); }), ProcessAccess::ordinary, editor},
      {"process 0", with([](auto& f) { f.pid = 0; }), ProcessAccess::ordinary, editor},
      {"own process", with([](auto& f) { f.pid = own_pid; }), ProcessAccess::ordinary, editor},
      {"unknown process", good, std::nullopt, editor},
      {"unqueryable", good, ProcessAccess::unavailable, editor},
      {"elevated", good, ProcessAccess::elevated, editor},
      {"unreadable path", good, ProcessAccess::ordinary, std::nullopt},
      {"own executable in other case", good, ProcessAccess::ordinary,
       "c:\\PROGRAM FILES\\pelicorn\\Corvane.EXE"},
      {"cmd in capitals", good, ProcessAccess::ordinary, "C:\\Windows\\System32\\CMD.EXE"},
      {"explorer", good, ProcessAccess::ordinary, "C:\\Windows\\explorer.exe"},
      {"terminal", good, ProcessAccess::ordinary, "C:/Tools/WindowsTerminal.exe"},
      {"linux shell", good, ProcessAccess::ordinary, "/usr/bin/bash"},
      {"linux terminal", good, ProcessAccess::ordinary, "/usr/libexec/gnome-terminal-server"},
      {"linux interpreter", good, ProcessAccess::ordinary, "/usr/bin/python3.11"},
      {"linux privilege prompt", good, ProcessAccess::ordinary, "/usr/bin/pkexec"},
  };
  for (const auto& c : cases) {
    FakeComputerDesktop fresh;
    fresh.set_own_process(own_pid, own_exe);
    fresh.add_window({7, c.facts});
    if (c.access) fresh.set_process(100, {*c.access, c.path});
    EXPECT_EQ(native::read_window(fresh, 7), std::nullopt) << c.what;
    EXPECT_EQ(native::visible_app_windows(fresh).value(), std::vector<WindowEntry>{}) << c.what;
  }
  // The smallest window that passes, and names that only look alike.
  for (const std::string& path :
       {editor, std::string("C:\\Apps\\cmd.exe.bak"), std::string("/opt/shells/bash-manual"),
        std::string("C:\\cmd.exe\\Editor.exe")}) {
    FakeComputerDesktop fresh;
    fresh.set_own_process(own_pid, own_exe);
    fresh.add_window({7, good});
    fresh.set_process(100, {ProcessAccess::ordinary, path});
    const auto entry = native::read_window(fresh, 7);
    ASSERT_TRUE(entry) << path;
    EXPECT_EQ(*entry, (WindowEntry{app_id_of(path), path, 7, ScreenRect{0, 0, 20, 20}, 100}));
  }
}

TEST(DeniedProcess, TerminalsShellsInterpretersFileManagersAndLaunchersByFamily) {
  const std::pair<const char*, bool> cases[] = {
      // versioned interpreters and the loader that may start any program
      {"/usr/bin/python3.14", true},
      {"/usr/bin/python3.14t", true},
      {"/usr/bin/ruby3.1", true},
      {"/usr/bin/perl5.36.0", true},
      {"/usr/bin/lua5.4", true},
      {"/usr/bin/php8.2", true},
      {"/usr/bin/tclsh8.6", true},
      {"/usr/bin/pypy3", true},
      {"/usr/lib64/ld-linux-x86-64.so.2", true},
      {"/usr/lib/ld-linux-aarch64.so.1", true},
      // terminals
      {"/usr/bin/ghostty", true},
      {"/usr/bin/st", true},
      {"/usr/bin/stterm", true},
      {"/usr/bin/putty", true},
      {"/usr/bin/pterm", true},
      {"/usr/bin/wezterm-gui", true},
      {"/usr/bin/gnome-terminal.real", true},
      {"/usr/bin/XTerm", true},
      // shells, file managers, launchers and the desktop shell
      {"/usr/bin/ksh93", true},
      {"/usr/bin/busybox", true},
      {"/usr/bin/nautilus", true},
      {"/usr/bin/Thunar", true},
      {"/usr/bin/pcmanfm-qt", true},
      {"/usr/bin/dolphin", true},
      {"/usr/bin/nemo-desktop", true},
      {"/usr/bin/krunner", true},
      {"/usr/bin/rofi", true},
      {"/usr/bin/xfce4-appfinder", true},
      {"/usr/bin/gnome-shell", true},
      // names that only look alike
      {"/usr/bin/stellarium", false},
      {"/usr/bin/pythonic-editor", false},
      {"/usr/bin/bash-manual", false},
      {"/usr/bin/gnome-calculator", false},
      {"/usr/bin/mousepad", false},
      {"/usr/bin/php-viewer", false},
      {"/opt/st/editor", false},
  };
  for (const auto& [path, denied] : cases)
    EXPECT_EQ(native::denied_process(app_id_of(path), own_exe), denied) << path;
}

TEST_F(Desk, WithoutItsOwnExecutablePathTheProgramOffersNoWindow) {
  add(1, 100, "C:\\Apps\\Editor.exe");
  ASSERT_TRUE(native::read_window(desktop, 1));
  desktop.set_own_process(own_pid, std::nullopt);
  EXPECT_EQ(native::read_window(desktop, 1), std::nullopt);
}

TEST_F(Desk, WindowsThatCannotBeInspectedAreLeftOutOfTheList) {
  add(1, 100, "C:\\Apps\\Editor.exe");
  desktop.add_vanished_window(2);
  desktop.add_window(
      {3, WindowFacts{.visible = true, .pid = 300, .rect = ScreenRect{0, 0, 50, 50}}});
  add(4, 400, "C:\\Apps\\Viewer.exe");
  const auto windows = native::visible_app_windows(desktop).value();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].handle, 1u);
  EXPECT_EQ(windows[1].handle, 4u);
}

TEST_F(Desk, OneApplicationIsOneIdWhateverItsWindowsAndTheCaseOfItsPath) {
  add(1, 100, "C:\\Apps\\Editor.exe", {0, 0, 100, 100});
  add(2, 100, "C:\\Apps\\Editor.exe", {50, 50, 300, 300});
  add(3, 101, "C:\\APPS\\EDITOR.EXE");
  add(4, 102, "C:\\Äpps\\Ünï.exe");
  const auto windows = native::visible_app_windows(desktop).value();
  ASSERT_EQ(windows.size(), 4u);
  EXPECT_EQ(windows[0].handle, 1u);
  EXPECT_EQ(windows[1].handle, 2u);
  EXPECT_EQ(windows[0].app_id, "c:\\apps\\editor.exe");
  EXPECT_EQ(windows[1].app_id, windows[0].app_id);
  EXPECT_EQ(windows[2].app_id, windows[0].app_id);
  EXPECT_EQ(windows[2].image_path, "C:\\APPS\\EDITOR.EXE");
  // Only ASCII capitals are made small.
  EXPECT_EQ(windows[3].app_id, "c:\\Äpps\\Ünï.exe");
  const auto apps = running_apps(desktop).value();
  // Each keeps the path of its front window as the system gave it.
  EXPECT_EQ(apps,
            (std::vector<RunningApp>{{"c:\\apps\\editor.exe", "editor.exe", "C:\\Apps\\Editor.exe"},
                                     {"c:\\Äpps\\Ünï.exe", "Ünï.exe", "C:\\Äpps\\Ünï.exe"}}));
}

TEST(AppNames, TakeThePartAfterTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"c:\\apps\\editor.exe", "editor.exe"},
      {"/usr/bin/gedit", "gedit"},
      {"c:\\apps/mixed\\tool.exe", "tool.exe"},
      {"c:\\apps\\folder\\", "folder"},
      {"/opt/app//", ""},
      {"plain.exe", "plain.exe"},
      {"", "应用"},
      {"\\", "应用"},
  };
  for (const auto& [id, name] : cases)
    EXPECT_EQ(app_name(id), std::string(*name ? name : "应用")) << id;
}

TEST_F(Desk, RunningAppsKeepTheFrontWindowOfEachIdSortedByNameBytes) {
  add(1, 100, "C:\\Apps\\abc.exe");
  add(2, 200, "C:\\Apps\\Zed.exe");
  add(3, 300, "/opt/b/same");
  add(4, 400, "/opt/a/same");
  add(5, 100, "C:\\Apps\\abc.exe");
  add(6, 500, "C:\\Apps\\ab");
  // Bytes, not letters: "Édit" (0xC3 first) after every ASCII name; a prefix first.
  add(7, 600, "C:\\Apps\\Édit.exe");
  const auto sorted = running_apps(desktop).value();
  EXPECT_EQ(sorted,
            (std::vector<RunningApp>{{"c:\\apps\\ab", "ab", "C:\\Apps\\ab"},
                                     {"c:\\apps\\abc.exe", "abc.exe", "C:\\Apps\\abc.exe"},
                                     {"/opt/b/same", "same", "/opt/b/same"},
                                     {"/opt/a/same", "same", "/opt/a/same"},
                                     {"c:\\apps\\zed.exe", "zed.exe", "C:\\Apps\\Zed.exe"},
                                     {"c:\\apps\\Édit.exe", "Édit.exe", "C:\\Apps\\Édit.exe"}}));
}

}  // namespace
}  // namespace corvane::computer
