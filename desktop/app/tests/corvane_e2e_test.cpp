// The program itself under a private X server: a second start while the
// first runs hands its command line over and ends with status 0; the first
// keeps running; answering the quit question ends it with status 0. At
// start the main window is placed on its monitor, and the computer id and
// the scheme's registration are on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "corvane/testing/temp_dir.hpp"
#include "corvane/testing/virtual_display.hpp"

// Last: its macros (None, True, Status...) would otherwise rewrite the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

// With `errors`, the program's standard error goes to that file.
pid_t start(const std::vector<std::string>& args, const std::filesystem::path& errors = {}) {
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, CORVANE_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits (generously) for `done`; false when it never came.
bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The X server's own account of its windows, one per line.
std::string window_tree() {
  std::string out;
  if (FILE* pipe = popen("xwininfo -root -tree 2>/dev/null", "r")) {
    char buffer[4096];
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

// Empty when the file cannot be read. Through stdio, because a stream's read
// error throws, and a /proc entry fails to read once its process has ended.
std::string read(const std::filesystem::path& path) {
  std::string out;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
      out.append(buffer, got);
    std::fclose(file);
  }
  return out;
}

struct Home {
  Home() {
    std::filesystem::create_directories(dir.path() / "run");
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"})
      unsetenv(name);
  }
  const std::filesystem::path& path() const { return dir.path(); }
  corvane::testing::TempDir dir;
};

TEST(CorvaneProgram, StartsWithItsMainWindowPlacedAndItsIdAndSchemeKept) {
  auto display = corvane::testing::VirtualDisplay::start(1920, 1080);
  ASSERT_TRUE(display.has_value()) << display.error().text;
  Home home;
  const pid_t program = start({CORVANE_PROGRAM});
  // 1920 x 1080 at scale 1: 1440 x 907.2 at 240, 86.4, in whole pixels.
  std::string tree;
  EXPECT_TRUE(wait_for([&] {
    tree = window_tree();
    return tree.find("\"Pelicorn\"") != std::string::npos &&
           tree.find("1440x907+240+86") != std::string::npos;
  })) << tree;

  const auto id_file =
      home.path() / ".local/share/com.harrowin.corvane/computer-control/computer-id";
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(id_file); }));
  EXPECT_TRUE(std::regex_match(read(id_file), std::regex("windows-[0-9a-f]{32}")));
  const std::string entry =
      read(home.path() / ".local/share/applications/com.harrowin.corvane.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/com.harrowin.app;"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=\"" + std::filesystem::canonical(CORVANE_PROGRAM).string() + "\" %u"),
            std::string::npos)
      << entry;
  EXPECT_NE(read(home.path() / ".config/mimeapps.list")
                .find("x-scheme-handler/com.harrowin.app=com.harrowin.corvane.desktop"),
            std::string::npos);

  kill(program, SIGTERM);
  int status = -1;
  waitpid(program, &status, 0);
}

// The page's web processes among the descendants of `program`, once each
// has its own threads going: one killed while it still hands itself over to
// the program takes the program down instead.
std::vector<pid_t> web_processes(pid_t program) {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
      continue;
    const pid_t pid = std::stoi(name);
    names[pid] = stat.substr(open + 1, close - open - 1);
    parents[pid] = std::atoi(stat.c_str() + close + 4);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, name] : names) {
    if (!name.starts_with("WebKitWebProces")) continue;
    const std::string status = read("/proc/" + std::to_string(pid) + "/status");
    const auto threads = status.find("Threads:");
    if (threads == std::string::npos || std::atoi(status.c_str() + threads + 8) < 5) continue;
    for (pid_t up = parents[pid]; up > 1; up = parents[up])
      if (up == program) {
        found.push_back(pid);
        break;
      }
  }
  return found;
}

TEST(CorvaneProgram, ADeadPageIsReloadedAndASecondDeathWithinAMinuteGivesUpWithADialog) {
  auto display = corvane::testing::VirtualDisplay::start(1920, 1080);
  ASSERT_TRUE(display.has_value()) << display.error().text;
  Home home;
  const pid_t program = start({CORVANE_PROGRAM});
  const auto log = home.path() / ".local/state/com.harrowin.corvane/logs/webview-recovery.log";
  const auto lines = [&] { return std::ranges::count(read(log), '\n'); };
  ASSERT_TRUE(wait_for([&] { return window_tree().find("1440x907+240+86") != std::string::npos; }));
  for (const char* expected : {"reload", "stopped"}) {
    std::vector<pid_t> pages;
    ASSERT_TRUE(wait_for([&] { return !(pages = web_processes(program)).empty(); }));
    const auto before = lines();
    for (const pid_t page : pages) kill(page, SIGKILL);
    ASSERT_TRUE(wait_for([&] { return lines() > before; })) << expected;
    EXPECT_TRUE(
        read(log).ends_with(std::string(" webview_renderer_exit recovery=") + expected + "\n"))
        << read(log);
  }
  std::string tree;
  EXPECT_TRUE(wait_for([&] {
    return (tree = window_tree()).find("\"页面运行异常\"") != std::string::npos;
  })) << tree;
  EXPECT_EQ(lines(), 2);

  kill(program, SIGTERM);
  int status = -1;
  waitpid(program, &status, 0);
}

// A window can go between the listing and the look at its name, and Xlib's
// own handler would end the whole test program on that error.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// The first top-level window named `name`, or 0.
Window find_window(Display* display, const std::string& name) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  for (unsigned i = 0; i < count && !found; ++i) {
    // GTK names its windows in UTF-8 under _NET_WM_NAME.
    Atom type;
    int format;
    unsigned long items, left;
    unsigned char* title = nullptr;
    if (XGetWindowProperty(display, children[i], net_name, 0, 1024, False, utf8, &type, &format,
                           &items, &left, &title) == Success &&
        title && name == std::string(reinterpret_cast<char*>(title), items))
      found = children[i];
    if (title) XFree(title);
  }
  if (children) XFree(children);
  return found;
}

// Runs `act` on the first top-level window named `name` over a connection of
// its own; false when there is none.
bool with_window(const std::string& name, const std::function<void(Display*, Window)>& act) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const XErrorHandler before = XSetErrorHandler(ignore_x_error);
  const Window window = find_window(display, name);
  if (window) act(display, window);
  XSync(display, False);
  XCloseDisplay(display);
  XSetErrorHandler(before);
  return window != 0;
}

// Asks the window to close, as a window manager does when the person clicks
// its close button.
bool request_close(const std::string& name) {
  return with_window(name, [](Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  });
}

// Gives the window the keyboard focus and presses Return there, as the
// person answering a question with its default button does.
bool press_return(const std::string& name) {
  return with_window(name, [](Display* display, Window window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const KeyCode enter = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, enter, True, CurrentTime);
    XTestFakeKeyEvent(display, enter, False, CurrentTime);
  });
}

std::size_t windows_named(const std::string& tree, const std::string& name) {
  std::size_t count = 0;
  for (auto at = tree.find("\"" + name + "\""); at != std::string::npos;
       at = tree.find("\"" + name + "\"", at + 1))
    ++count;
  return count;
}

TEST(CorvaneProgram, ClosingTheMainWindowAsksOnceAndADismissedQuestionKeepsItOpen) {
  auto display = corvane::testing::VirtualDisplay::start(1920, 1080);
  ASSERT_TRUE(display.has_value()) << display.error().text;
  Home home;
  const pid_t program = start({CORVANE_PROGRAM});
  ASSERT_TRUE(wait_for([&] { return window_tree().find("1440x907+240+86") != std::string::npos; }));

  // Two requests in a row: one question.
  ASSERT_TRUE(request_close("Pelicorn"));
  ASSERT_TRUE(request_close("Pelicorn"));
  std::string tree;
  ASSERT_TRUE(wait_for([&] { return windows_named(tree = window_tree(), "退出 Pelicorn") > 0; }))
      << tree;
  // Dismissed without a button: the window stays, and the next request asks again. The
  // program handles the window system's events in order, so by the time the question is
  // gone the second request has been handled too, and had it asked again, that would show.
  ASSERT_TRUE(request_close("退出 Pelicorn"));
  ASSERT_TRUE(wait_for([&] { return windows_named(window_tree(), "退出 Pelicorn") == 0; }));
  EXPECT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "the program ended";
  EXPECT_EQ(windows_named(window_tree(), "Pelicorn"), 1u);
  ASSERT_TRUE(request_close("Pelicorn"));
  EXPECT_TRUE(wait_for([&] { return windows_named(window_tree(), "退出 Pelicorn") == 1; }));

  kill(program, SIGTERM);
  int status = -1;
  waitpid(program, &status, 0);
}

// "退出" is the question's default button. The program then ends as it
// always does: its threads joined, its pool stopped, every destructor run.
TEST(CorvaneProgram, AnsweringQuitEndsTheProgramThroughItsWayOutWithStatusZero) {
  auto display = corvane::testing::VirtualDisplay::start(1920, 1080);
  ASSERT_TRUE(display.has_value()) << display.error().text;
  Home home;
  const auto errors = home.path() / "errors";
  const pid_t program = start({CORVANE_PROGRAM}, errors);
  ASSERT_TRUE(wait_for([&] { return window_tree().find("1440x907+240+86") != std::string::npos; }));
  ASSERT_TRUE(request_close("Pelicorn"));
  ASSERT_TRUE(wait_for([&] { return windows_named(window_tree(), "退出 Pelicorn") == 1; }));
  // Until the question has the focus and takes the key.
  int status = -1;
  ASSERT_TRUE(wait_for([&] {
    if (waitpid(program, &status, WNOHANG) == program) return true;
    (void)press_return("退出 Pelicorn");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return false;
  })) << read(errors);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << read(errors);
  EXPECT_EQ(WEXITSTATUS(status), 0) << read(errors);
  EXPECT_EQ(read(errors).find("后台任务"), std::string::npos) << read(errors);
}

TEST(CorvaneProgram, ASecondStartHandsItsLinkToTheRunningCopyAndEndsWithZero) {
  auto display = corvane::testing::VirtualDisplay::start();
  ASSERT_TRUE(display.has_value()) << display.error().text;
  Home home;

  const pid_t first = start({CORVANE_PROGRAM});
  ASSERT_TRUE(wait_for(
      [&] { return std::filesystem::is_socket(home.path() / "run/com.harrowin.corvane.sock"); }));

  const pid_t second = start({CORVANE_PROGRAM, "com.harrowin.app://callback?code=c&state=s"});
  int status = -1;
  ASSERT_TRUE(wait_for([&] { return waitpid(second, &status, WNOHANG) == second; }));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first copy ended";
  kill(first, SIGTERM);
  waitpid(first, &status, 0);
}

}  // namespace
