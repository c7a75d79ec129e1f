#pragma once
// The client window a top-level frame holds, looked for below many frames
// at once: each level of the search asks the children of every frame still
// searching together, so it costs one round trip a level. Under the
// caller's lock; every call reads the server afresh.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <optional>
#include <vector>

#include "x11_window_relations.hpp"

namespace corvane::platform::linux_desktop {

// A window below a top level, asked whether it has WM_STATE and, while
// the search may go deeper, for its children.
struct AskedBelow {
  Window window = 0;
  xcb_get_property_cookie_t state{};
  std::optional<xcb_query_tree_cookie_t> tree;
};

struct SeenBelow {
  Window window = 0;
  bool state_failed = false, has_state = false;
  bool tree_failed = false;
  std::vector<Window> children;  // bottom of the stack first
};

AskedBelow ask_below(xcb_connection_t* c, const X11ComputerDesktop::Connection& x, Window window,
                     bool with_tree);
SeenBelow collect_below(xcb_connection_t* c, const AskedBelow& asked);

// The search below one top level.
struct ClientSearch {
  Window window = 0;
  Window client = 0;               // 0 while it is being looked for
  std::vector<SeenBelow> parents;  // the level whose children are looked at next
  bool dropped = false;            // a read failed, or the caller gave it up
};

// A search from the top level's own answer (asked with its tree): it is the
// client when it has WM_STATE.
ClientSearch start_search(SeenBelow itself);
// Ends every search that is not dropped: with the first window (breadth
// first) with WM_STATE, else the top level itself, or dropped at the first
// read that failed before it, as a search window by window would.
void search_clients(xcb_connection_t* c, const X11ComputerDesktop::Connection& x,
                    std::vector<ClientSearch>& searches);

}  // namespace corvane::platform::linux_desktop
