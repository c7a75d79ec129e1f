#include "x11_window_relations.hpp"

#include <X11/Xlib-xcb.h>

#include <algorithm>

#include "x11_client_search.hpp"
#include "x11_top_levels.hpp"
#include "x11_xcb_replies.hpp"
#include "x_error_trap.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr int max_depth = 64;

// The parent of `window`; 0 when the tree cannot be read.
Window parent_of(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) parent = 0;
  if (children) XFree(children);
  return parent;
}

}  // namespace

Window deepest_window_at(const X11ComputerDesktop::Connection& x, ScreenPoint point) {
  Window current = x.root, child = 0;
  int local_x = 0, local_y = 0;
  for (int depth = 0; depth < max_depth; ++depth) {
    if (!XTranslateCoordinates(x.display, x.root, current, point.x, point.y, &local_x, &local_y,
                               &child) ||
        child == None)
      break;
    current = child;
  }
  if (failed_by_answer(x.display)) return 0;
  return current == x.root ? 0 : current;
}

std::optional<CountedWindow> counted_window(const X11ComputerDesktop::Connection& x, Window top) {
  xcb_connection_t* c = XGetXCBConnection(x.display);
  if (xcb_connection_has_error(c)) return std::nullopt;
  // Whether it is a popup, and the start of its client search, at once.
  const auto tree_asked = xcb_query_tree(c, static_cast<xcb_window_t>(x.root));
  const AskedBelow itself_asked = ask_below(c, x, top, true);
  const TopLevel candidate = read_windows(x, {&top, 1}, {.popup_marks = true}).front();
  bool failed = false;
  const auto tree = collect(c, xcb_query_tree_reply, tree_asked, failed);
  SeenBelow itself = collect_below(c, itself_asked);
  if (candidate.popup() && tree) {
    const auto tops = children_in(tree);
    if (const auto below = std::ranges::find(tops, top); below != tops.end()) {
      auto lower = read_windows(x, {tops.begin(), below}, {});
      const ClientList clients = read_owner_facts(x, lower);
      if (const Window owner = owner_among(lower, candidate, clients); owner != 0)
        return CountedWindow{owner, true};
    }
  }
  std::vector<ClientSearch> search{start_search(std::move(itself))};
  search_clients(c, x, search);
  if (search.front().dropped) return std::nullopt;
  return CountedWindow{search.front().client, false};
}

PopupsOver popups_over(const X11ComputerDesktop::Connection& x, Window window) {
  const Window top = top_level_of(x, window);
  PopupsOver over;
  over.only_popups_over = top != 0;
  auto tops = read_top_levels(x, {.popup_marks = true});
  if (!tops) return over;
  // The windows they came from lie below the highest popup.
  const auto highest = std::ranges::find_if(tops->rbegin(), tops->rend(),
                                            [](const TopLevel& one) { return one.popup(); });
  ClientList clients;
  if (highest != tops->rend()) clients = read_owner_facts(x, {tops->begin(), highest.base() - 1});
  bool above = false;
  for (auto child = tops->begin(); child != tops->end(); ++child) {
    if (child->window == top) {
      above = true;
    } else if (child->popup() && owner_among({tops->begin(), child}, *child, clients) == window) {
      over.popups.push_back(child->window);
    } else if (above && (!child->read || child->viewable)) {
      over.only_popups_over = false;
    }
  }
  return over;
}

Window top_level_of(const X11ComputerDesktop::Connection& x, Window window) {
  if (window == 0 || window == x.root) return 0;
  Window current = window;
  for (int depth = 0; depth < max_depth; ++depth) {
    const Window parent = parent_of(x.display, current);
    if (failed_by_answer(x.display) || parent == 0) return 0;
    if (parent == x.root) break;
    current = parent;
  }
  return current;
}

Window top_client_of(const X11ComputerDesktop::Connection& x, Window window) {
  const Window current = top_level_of(x, window);
  if (current == 0) return 0;
  const auto counted = counted_window(x, current);
  return counted ? counted->window : 0;
}

Window keyboard_window(const X11ComputerDesktop::Connection& x) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.display, &focus, &revert);
  if (failed_by_answer(x.display) || focus == None) return 0;
  if (focus != PointerRoot && focus != x.root) return focus;
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  const bool read =
      XQueryPointer(x.display, x.root, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  if (failed_by_answer(x.display) || !read) return 0;
  return deepest_window_at(x, {root_x, root_y});
}

OpenMenu open_menu(const X11ComputerDesktop::Connection& x) {
  auto tops = read_top_levels(x, {.popup_marks = true, .types = true});
  if (!tops) return {};
  for (auto top = tops->rbegin(); top != tops->rend(); ++top) {
    if (!top->read || !top->override_redirect || !top->viewable || !top->types) continue;
    if (std::ranges::none_of(*top->types, [&](std::uint32_t type) {
          return std::ranges::find(x.menu_types, type) != x.menu_types.end();
        }))
      continue;
    OpenMenu menu{top->window, 0};
    if (top->popup()) {
      const std::span<TopLevel> below{tops->begin(), top.base() - 1};
      menu.owner = owner_among(below, *top, read_owner_facts(x, below));
    }
    return menu;
  }
  return {};
}

bool keys_reach(const X11ComputerDesktop::Connection& x, Window window) {
  const Window holder = keyboard_window(x);
  if (holder == 0 || top_client_of(x, holder) != window) return false;
  const OpenMenu menu = open_menu(x);
  return menu.menu == 0 || menu.owner == window;
}

}  // namespace corvane::platform::linux_desktop
