#pragma once
// How the X windows of the desktop relate: properties, children, the client
// window of a frame, popups and the window they came from, the keyboard's
// window and the open menu. Every call runs on the caller's connection,
// under the caller's lock, and reads the server afresh. Each of their
// requests is answered, so a window gone meanwhile is known from the
// answers, without a round trip of its own to wait for errors. The reads of
// the top-level windows go out together (see x11_top_levels.hpp); a walk
// up or down the tree asks one level at a time, each level depending on the
// last.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "corvane/platform/linux/x11_computer_desktop.hpp"
#include "x11_capture.hpp"

namespace corvane::platform::linux_desktop {

struct X11ComputerDesktop::Connection {
  Display* display = nullptr;
  Window root = 0;
  Atom net_active_window = 0;
  Atom wm_state = 0, net_wm_pid = 0, net_wm_state = 0, net_wm_state_hidden = 0;
  Atom net_wm_window_type = 0, type_desktop = 0, type_dock = 0;
  std::unique_ptr<CaptureMemory> capture_memory;
  std::vector<Atom> menu_types;  // the window types of open menus and combo box lists
};

// The deepest window that holds `point`; 0 for the root alone.
Window deepest_window_at(const X11ComputerDesktop::Connection& x, ScreenPoint point);
// The window a top level counts as. For a mapped popup (an override-redirect
// top level: a menu, a combo box's list), the window it was opened from:
// the nearest window below it, in the stacking order, of the same X client
// that the window manager manages, and the one its WM_TRANSIENT_FOR names
// where it names one. For any other top level, and for a popup of another
// client, which stays a window of its own, the client window its frame
// holds: the first one (breadth first) with WM_STATE, else the top level
// itself (no window manager frames it); none when a read of that failed
// (the frame went meanwhile).
struct CountedWindow {
  Window window = 0;
  bool opened_from = false;  // the top level is a popup of `window`
};
std::optional<CountedWindow> counted_window(const X11ComputerDesktop::Connection& x, Window top);
// The popups of `window` (its open menus), bottom to top, and whether
// nothing but they lies over it: no other mapped top level is higher.
struct PopupsOver {
  std::vector<Window> popups;
  bool only_popups_over = false;
};
PopupsOver popups_over(const X11ComputerDesktop::Connection& x, Window window);
// The child of the root that holds `window`; 0 when unknown.
Window top_level_of(const X11ComputerDesktop::Connection& x, Window window);
// The client window of the top-level window that holds `window`, a popup
// counted as part of the window it was opened from; 0 when unknown.
Window top_client_of(const X11ComputerDesktop::Connection& x, Window window);
// The window that has the person's keyboard (the core focus): the focus
// window itself, or the deepest window under the core pointer while the
// focus follows the pointer; 0 when none or it cannot be read.
Window keyboard_window(const X11ComputerDesktop::Connection& x);
// The topmost open menu (a popup whose window type is a menu's or a combo
// box list's), and the window it was opened from (`counted_window`); both 0
// when none is open. Its toolkit holds the keyboard of the pointer that
// opened it (the person's or the program's own) while it is open, so the
// menu has those keys, whatever window has the X focus.
struct OpenMenu {
  Window menu = 0;
  Window owner = 0;
};
OpenMenu open_menu(const X11ComputerDesktop::Connection& x);
// Whether keys now reach `window` or its own open menu: the X focus is in
// the window (or its popup), and an open menu is one of its own. A menu of
// another client holds the keyboard elsewhere.
bool keys_reach(const X11ComputerDesktop::Connection& x, Window window);

}  // namespace corvane::platform::linux_desktop
