#include "x11_window_relations.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>

#include "x_error_trap.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr int max_depth = 64;

bool has_property(Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                        &type, &format, &count, &after, &data) == Success &&
                     type != None;
  if (data) XFree(data);
  return found;
}

// Whether two windows were made by one X client (one connection of one
// application): ids carry the resource base of the client that made them.
bool same_client(const X11ComputerDesktop::Connection& x, Window first, Window second) {
  int count = 0;
  XResClient* clients = nullptr;
  // Unlike the client-id query, this one answers a true Status on success.
  if (!XResQueryClients(x.display, &count, &clients)) return false;
  bool same = false;
  for (int i = 0; i < count; ++i) {
    const XID mask = clients[i].resource_mask;
    if ((first & ~mask) == clients[i].resource_base)
      same = (second & ~mask) == clients[i].resource_base;
  }
  if (clients) XFree(clients);
  return !failed_by_answer(x.display) && same;
}

}  // namespace

std::vector<unsigned long> cardinals(Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

std::vector<Window> children_of(Display* display, Window window, Window* parent) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> found;
  if (XQueryTree(display, window, &root, &up, &children, &count)) {
    found.assign(children, children + count);
    if (parent) *parent = up;
  }
  if (children) XFree(children);
  return found;
}

Window client_of(const X11ComputerDesktop::Connection& x, Window top) {
  if (has_property(x.display, top, x.wm_state)) return top;
  std::vector<Window> level{top};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (const Window window : level)
      for (const Window child : children_of(x.display, window)) {
        if (has_property(x.display, child, x.wm_state)) return child;
        next.push_back(child);
      }
    level = std::move(next);
  }
  return top;
}

std::optional<std::uint32_t> client_pid(const X11ComputerDesktop::Connection& x, Window window) {
  XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  std::optional<std::uint32_t> pid;
  if (XResQueryClientIds(x.display, 1, &wanted, &count, &ids) == Success) {
    for (long i = 0; i < count && !pid; ++i)
      if (const pid_t found = XResGetClientPid(&ids[i]); found > 0)
        pid = static_cast<std::uint32_t>(found);
    XResClientIdsDestroy(count, ids);
  }
  if (!pid)
    if (const auto items = cardinals(x.display, window, x.net_wm_pid); !items.empty())
      pid = static_cast<std::uint32_t>(items.front());
  return pid;
}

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

Window popup_owner(const X11ComputerDesktop::Connection& x, Window top) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(x.display, top, &attributes) || failed_by_answer(x.display) ||
      !attributes.override_redirect || attributes.map_state != IsViewable ||
      has_property(x.display, top, x.wm_state))
    return 0;
  Window named = 0;
  const bool transient = XGetTransientForHint(x.display, top, &named) && named != 0;
  (void)failed_by_answer(x.display);
  const auto tops = children_of(x.display, x.root);
  auto below = std::ranges::find(tops, top);
  if (failed_by_answer(x.display) || below == tops.end()) return 0;
  while (below != tops.begin()) {
    const Window lower = *--below;
    XWindowAttributes lower_attributes{};
    const bool read = XGetWindowAttributes(x.display, lower, &lower_attributes);
    if (failed_by_answer(x.display) || !read || lower_attributes.override_redirect ||
        lower_attributes.map_state != IsViewable)
      continue;
    const Window client = client_of(x, lower);
    if (failed_by_answer(x.display) || (transient && client != named)) continue;
    if (same_client(x, top, client)) return client;
  }
  return 0;
}

PopupsOver popups_over(const X11ComputerDesktop::Connection& x, Window window) {
  const Window top = top_level_of(x, window);
  PopupsOver over;
  over.only_popups_over = top != 0;
  bool above = false;
  for (const Window child : children_of(x.display, x.root)) {
    if (child == top) {
      above = true;
    } else if (popup_owner(x, child) == window) {
      over.popups.push_back(child);
    } else if (above) {
      XWindowAttributes attributes{};
      const bool read = XGetWindowAttributes(x.display, child, &attributes);
      if (failed_by_answer(x.display) || (read && attributes.map_state == IsViewable))
        over.only_popups_over = false;
    }
  }
  return over;
}

Window top_level_of(const X11ComputerDesktop::Connection& x, Window window) {
  if (window == 0 || window == x.root) return 0;
  Window current = window;
  for (int depth = 0; depth < max_depth; ++depth) {
    Window parent = 0;
    children_of(x.display, current, &parent);
    if (failed_by_answer(x.display) || parent == 0) return 0;
    if (parent == x.root) break;
    current = parent;
  }
  return current;
}

Window top_client_of(const X11ComputerDesktop::Connection& x, Window window) {
  const Window current = top_level_of(x, window);
  if (current == 0) return 0;
  if (const Window owner = popup_owner(x, current); owner != 0) return owner;
  const Window client = client_of(x, current);
  if (failed_by_answer(x.display)) return 0;
  return client;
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

Window open_menu(const X11ComputerDesktop::Connection& x) {
  const auto tops = children_of(x.display, x.root);
  if (failed_by_answer(x.display)) return 0;
  for (auto top = tops.rbegin(); top != tops.rend(); ++top) {
    XWindowAttributes attributes{};
    const bool read = XGetWindowAttributes(x.display, *top, &attributes);
    if (failed_by_answer(x.display) || !read || !attributes.override_redirect ||
        attributes.map_state != IsViewable)
      continue;
    const auto types = cardinals(x.display, *top, x.net_wm_window_type);
    if (failed_by_answer(x.display)) continue;
    if (std::ranges::any_of(types, [&](unsigned long type) {
          return std::ranges::find(x.menu_types, type) != x.menu_types.end();
        }))
      return *top;
  }
  return 0;
}

bool keys_reach(const X11ComputerDesktop::Connection& x, Window window) {
  const Window holder = keyboard_window(x);
  if (holder == 0 || top_client_of(x, holder) != window) return false;
  const Window menu = open_menu(x);
  return menu == 0 || popup_owner(x, menu) == window;
}

}  // namespace corvane::platform::linux_desktop
