#pragma once
// The top-level windows (the root's children) read all at once, with what
// tells a popup from a managed window and the window a popup came from:
// one round trip for the tree, one for all the windows, and one a level
// for the client windows inside the frames. Under the caller's lock;
// every call reads the server afresh.
#include <X11/Xlib.h>
#include <xcb/res.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "x11_window_relations.hpp"

namespace corvane::platform::linux_desktop {

struct TopLevel {
  Window window = 0;
  bool read = false;  // its attributes were answered: it was there
  bool override_redirect = false, viewable = false;
  // Where asked: WM_STATE, and the window WM_TRANSIENT_FOR names (0 when it
  // names none). A read that fails counts as an absent property.
  bool has_state = false;
  Window transient_for = 0;
  // Where asked: _NET_WM_WINDOW_TYPE; none when it cannot be read.
  std::optional<std::vector<std::uint32_t>> types;
  // Of a managed window, once `read_owner_facts` looked for it; none when a
  // read of its search failed.
  std::optional<Window> client;

  // Mapped, override-redirect and not managed by a window manager.
  bool popup() const { return read && override_redirect && viewable && !has_state; }
  bool managed() const { return read && !override_redirect && viewable; }
};

struct TopLevelReads {
  bool popup_marks = false;  // WM_STATE and WM_TRANSIENT_FOR
  bool types = false;
};

// The windows' attributes and what `reads` asks, in their order.
std::vector<TopLevel> read_windows(const X11ComputerDesktop::Connection& x,
                                   std::span<const Window> windows, TopLevelReads reads);
// The root's children, bottom of the stack first; nothing when the tree
// cannot be read.
std::optional<std::vector<TopLevel>> read_top_levels(const X11ComputerDesktop::Connection& x,
                                                     TopLevelReads reads);

// The X clients the server knows (X-Resource); empty when they cannot be read.
using ClientList = std::vector<xcb_res_client_t>;
// Looks for the client window of every managed window of `windows` and
// reads the client list, all at once.
ClientList read_owner_facts(const X11ComputerDesktop::Connection& x, std::span<TopLevel> windows);
// The window `popup` was opened from (the rule of `counted_window`), from the
// facts of the windows below it, bottom of the stack first.
Window owner_among(std::span<const TopLevel> below, const TopLevel& popup,
                   const ClientList& clients);

}  // namespace corvane::platform::linux_desktop
