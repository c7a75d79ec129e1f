// The layer's reads of top-level windows on a private X server, with
// windows the test makes as a reparenting window manager and its clients
// would: frames holding clients at several depths, docks, desktops and
// popups left out, the facts of a framed client, a window gone before its
// facts are read, and the window each popup of two clients belongs to.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/linux/x11_computer_desktop.hpp"
#include "corvane/testing/virtual_display.hpp"

namespace corvane::platform::linux_desktop {
namespace {

struct WindowReads : ::testing::Test {
  void SetUp() override {
    auto started = testing::VirtualDisplay::start();
    if (!started) GTEST_SKIP() << "no X server: " << started.error().text;
    server.emplace(std::move(*started));
    x = XOpenDisplay(nullptr);
    ASSERT_TRUE(x);
    desktop.emplace();
  }
  void TearDown() override {
    desktop.reset();
    if (x) XCloseDisplay(x);
  }

  Window window_in(Window parent, int left = 0, int top = 0, unsigned width = 300,
                   unsigned height = 200) {
    const Window made = XCreateSimpleWindow(x, parent, left, top, width, height, 0, 0, 0);
    XMapWindow(x, made);
    return made;
  }
  Atom atom(const char* name) { return XInternAtom(x, name, False); }
  // What a window manager puts on a client it manages.
  void manage(Window client, long state = NormalState) {
    const long value[2] = {state, 0};
    XChangeProperty(x, client, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
  }
  void set_type(Window window, const char* type) {
    const long value = static_cast<long>(atom(type));
    XChangeProperty(x, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  }
  // A mapped override-redirect top level, as a toolkit opens a menu.
  Window popup_on(Display* display, Window transient_for = 0) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window made =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    if (transient_for != 0) XSetTransientForHint(display, made, transient_for);
    XMapWindow(display, made);
    XSync(display, False);
    return made;
  }
  std::vector<Window> stacking() {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
    std::vector<Window> found(children, children + count);
    if (children) XFree(children);
    return found;
  }
  // The windows listed that this test made, in the listed order.
  std::vector<Window> listed_of(const std::vector<Window>& made) {
    std::vector<Window> found;
    const auto listed = desktop->top_level_windows().value();
    for (const auto window : listed)
      if (std::ranges::find(made, window) != made.end()) found.push_back(window);
    return found;
  }

  std::optional<testing::VirtualDisplay> server;
  Display* x = nullptr;
  std::optional<X11ComputerDesktop> desktop;
};

TEST_F(WindowReads, FramedClientsAreListedTopFirstAndDocksDesktopsAndPopupsAreNot) {
  // Made bottom of the stack first.
  const Window bare = window_in(DefaultRootWindow(x));
  const Window frame = window_in(DefaultRootWindow(x));
  const Window client = window_in(frame, 4, 22);
  manage(client);
  // Breadth first: the client one level down wins over one deeper that comes first.
  const Window wide = window_in(DefaultRootWindow(x));
  const Window decoration = window_in(wide);
  manage(window_in(decoration));
  const Window shallow = window_in(wide);
  manage(shallow);
  // Four levels down is the deepest a client is looked for; below that the
  // frame stands for itself.
  const Window four = window_in(DefaultRootWindow(x));
  Window deepest = four;
  for (int level = 0; level < 4; ++level) deepest = window_in(deepest);
  manage(deepest);
  const Window five = window_in(DefaultRootWindow(x));
  Window too_deep = five;
  for (int level = 0; level < 5; ++level) too_deep = window_in(too_deep);
  manage(too_deep);
  const Window dock_frame = window_in(DefaultRootWindow(x));
  const Window dock = window_in(dock_frame);
  manage(dock);
  set_type(dock, "_NET_WM_WINDOW_TYPE_DOCK");
  const Window background = window_in(DefaultRootWindow(x));
  manage(background);
  set_type(background, "_NET_WM_WINDOW_TYPE_DESKTOP");
  XSetWindowAttributes popup_attributes{};
  popup_attributes.override_redirect = True;
  const Window popup =
      XCreateWindow(x, DefaultRootWindow(x), 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect, &popup_attributes);
  XMapWindow(x, popup);
  // A frame's own window type is not its client's.
  const Window typed_frame = window_in(DefaultRootWindow(x));
  set_type(typed_frame, "_NET_WM_WINDOW_TYPE_DOCK");
  const Window typed_client = window_in(typed_frame);
  manage(typed_client);
  XSync(x, False);

  const std::vector<Window> made{bare,       frame,   client,      wide,        decoration, shallow,
                                 four,       deepest, five,        too_deep,    dock_frame, dock,
                                 background, popup,   typed_frame, typed_client};
  EXPECT_EQ(listed_of(made),
            (std::vector<Window>{typed_client, five, deepest, shallow, client, bare}));
}

TEST_F(WindowReads, AFramedClientsFactsAreItsOwnAndItsClassIsReadAsItsToolkitWroteIt) {
  struct Case {
    std::string class_bytes;
    Atom type;
    long state;
    bool hidden;
    std::string class_name;
    bool minimized;
  };
  const Atom utf8 = atom("UTF8_STRING");
  const std::vector<Case> cases{
      {std::string("editor\0Editor\0", 14), XA_STRING, NormalState, false, "Editor", false},
      {std::string("editor\0Editor", 13), XA_STRING, IconicState, false, "Editor", true},
      {"editor", XA_STRING, NormalState, true, "", true},
      {std::string("editor\0Editor\0", 14), utf8, NormalState, false, "", false},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.class_bytes);
    const Window frame = window_in(DefaultRootWindow(x), 100, 50, 308, 226);
    const Window client = window_in(frame, 4, 22);
    manage(client, one.state);
    XChangeProperty(x, client, XA_WM_CLASS, one.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(one.class_bytes.data()),
                    static_cast<int>(one.class_bytes.size()));
    if (one.hidden) {
      const long hidden = static_cast<long>(atom("_NET_WM_STATE_HIDDEN"));
      XChangeProperty(x, client, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&hidden), 1);
    }
    XSync(x, False);
    const auto facts = desktop->window_facts(client);
    ASSERT_TRUE(facts.has_value());
    EXPECT_TRUE(facts->visible);
    EXPECT_EQ(facts->minimized, one.minimized);
    EXPECT_EQ(facts->class_name, one.class_name);
    EXPECT_EQ(facts->pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(facts->rect, (ScreenRect{104, 72, 404, 272}));
    XDestroyWindow(x, frame);
  }
  const Window unmapped = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 50, 50, 0, 0, 0);
  XSync(x, False);
  const auto facts = desktop->window_facts(unmapped);
  ASSERT_TRUE(facts.has_value());
  EXPECT_FALSE(facts->visible);
  EXPECT_EQ(facts->class_name, "");
}

TEST_F(WindowReads, AWindowGoneBeforeItsFactsGivesNoneAndLeavesTheNextReadsWhole) {
  const Window kept = window_in(DefaultRootWindow(x), 10, 10);
  const Window gone = window_in(DefaultRootWindow(x), 20, 20);
  XSync(x, False);
  const auto before = desktop->top_level_windows().value();
  ASSERT_NE(std::ranges::find(before, gone), before.end());
  XDestroyWindow(x, gone);
  XSync(x, False);

  EXPECT_EQ(desktop->window_facts(gone), std::nullopt);
  const auto facts = desktop->window_facts(kept);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->rect, (ScreenRect{10, 10, 310, 210}));
  // Reads through Xlib that look for errors find none of the gone window's.
  EXPECT_EQ(desktop->window_process(kept), static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(desktop->root_ancestor(kept), kept);
  const auto after = desktop->top_level_windows().value();
  EXPECT_EQ(std::ranges::find(after, gone), after.end());
  EXPECT_NE(std::ranges::find(after, kept), after.end());
}

TEST_F(WindowReads, APopupBelongsToTheNearestManagedWindowOfItsClientBelowItOrTheOneItNames) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  const Window root = DefaultRootWindow(x);
  // Made bottom of the stack first; `x` is one client, `other` another.
  const Window deep_frame = window_in(root);
  const Window deep_client = window_in(window_in(deep_frame));
  manage(deep_client);
  const Window frame = window_in(root);
  const Window client = window_in(frame);
  manage(client);
  XSync(x, False);
  const Window plain = popup_on(x);
  const Window named = popup_on(x, deep_client);
  const Window theirs = XCreateSimpleWindow(other, root, 0, 0, 200, 200, 0, 0, 0);
  XMapWindow(other, theirs);
  XSync(other, False);
  manage(theirs);
  XSync(x, False);
  const Window over_theirs = popup_on(x);
  const Window their_popup = popup_on(other);
  const Window misnamed = popup_on(other, client);
  const Window unmapped = XCreateSimpleWindow(x, root, 0, 0, 200, 200, 0, 0, 0);
  manage(unmapped);
  XSync(x, False);
  const Window over_unmapped = popup_on(x);

  struct Case {
    const char* name;
    Window window, ancestor;
  };
  for (const Case& one : std::vector<Case>{
           {"a client two levels inside its frame", deep_client, deep_client},
           {"the nearest managed window below", plain, client},
           {"the lower window it names", named, deep_client},
           {"another client's window between", over_theirs, client},
           {"a popup of the other client", their_popup, theirs},
           {"naming a window of another client", misnamed, misnamed},
           {"an unmapped window between", over_unmapped, client},
       }) {
    SCOPED_TRACE(one.name);
    EXPECT_EQ(desktop->root_ancestor(one.window), one.ancestor);
  }

  // Its own popups come after it, in their order; the others stay below.
  desktop->make_foreground(client);
  auto order = stacking();
  ASSERT_GE(order.size(), 3U);
  EXPECT_EQ(std::vector<Window>(order.end() - 3, order.end()),
            (std::vector<Window>{plain, over_theirs, over_unmapped}));

  // Keys reach the window that has the focus while the topmost open menu
  // is one of its own, and not while another client's menu is over it.
  set_type(over_unmapped, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
  set_type(their_popup, "_NET_WM_WINDOW_TYPE_COMBO");
  XSync(x, False);
  EXPECT_TRUE(desktop->direct_keys_to(client));
  XRaiseWindow(other, their_popup);
  XSync(other, False);
  EXPECT_FALSE(desktop->direct_keys_to(client));
  XCloseDisplay(other);
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
