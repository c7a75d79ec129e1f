#include "x11_window_reads.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <sys/types.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace corvane::platform::linux_desktop {
namespace {

// How many levels below a frame its client window is looked for.
constexpr int client_depth = 4;
// The longest reads, in 4-byte units: a list of 32-bit items, and WM_CLASS
// (as much as Xlib's own class read takes).
constexpr std::uint32_t items_length = 1024;
constexpr std::uint32_t class_length = 8192;

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The answer to one request; none, and `failed` set, when the server
// answered it with an error (freed here) or the connection is lost.
template <typename T, typename Cookie>
Reply<T> collect(xcb_connection_t* c,
                 T* (*reply_to)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie,
                 bool& failed) {
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(reply_to(c, cookie, &error));
  if (error || !reply) {
    std::free(error);
    reply.reset();
    failed = true;
  }
  return reply;
}

xcb_get_property_cookie_t ask_property(xcb_connection_t* c, Window window, Atom property,
                                       std::uint32_t length,
                                       xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY) {
  return xcb_get_property(c, 0, static_cast<xcb_window_t>(window),
                          static_cast<xcb_atom_t>(property), type, 0, length);
}

// The 32-bit items of a property, empty when it is absent or of another format.
std::vector<std::uint32_t> items_of(const Reply<xcb_get_property_reply_t>& property) {
  if (!property || property->format != 32) return {};
  const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
  return {items, items + xcb_get_property_value_length(property.get()) / 4};
}

// The class part of WM_CLASS ("name\0class\0"), read as Xlib reads it:
// empty when the property is no 8-bit string or holds the name alone.
std::string class_of(const Reply<xcb_get_property_reply_t>& property) {
  if (!property || property->type != XCB_ATOM_STRING || property->format != 8) return {};
  const std::string_view value(
      static_cast<const char*>(xcb_get_property_value(property.get())),
      static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
  const auto name_end = value.find('\0');
  if (name_end == std::string_view::npos) return {};
  const std::string_view rest = value.substr(name_end + 1);
  return std::string(rest.substr(0, rest.find('\0')));
}

// The first process id the server knows for the window's client.
std::optional<std::uint32_t> pid_of(const Reply<xcb_res_query_client_ids_reply_t>& ids) {
  if (!ids) return std::nullopt;
  for (auto id = xcb_res_query_client_ids_ids_iterator(ids.get()); id.rem;
       xcb_res_client_id_value_next(&id)) {
    if (!(id.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
        xcb_res_client_id_value_value_length(id.data) < 1)
      continue;
    if (const auto pid = static_cast<pid_t>(*xcb_res_client_id_value_value(id.data)); pid > 0)
      return static_cast<std::uint32_t>(pid);
  }
  return std::nullopt;
}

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
                     bool with_tree) {
  AskedBelow asked{window, ask_property(c, window, x.wm_state, 0), std::nullopt};
  if (with_tree) asked.tree = xcb_query_tree(c, static_cast<xcb_window_t>(window));
  return asked;
}

SeenBelow collect_below(xcb_connection_t* c, const AskedBelow& asked) {
  SeenBelow seen;
  seen.window = asked.window;
  const auto state = collect(c, xcb_get_property_reply, asked.state, seen.state_failed);
  seen.has_state = state && state->type != XCB_NONE;
  if (!asked.tree) return seen;
  if (const auto tree = collect(c, xcb_query_tree_reply, *asked.tree, seen.tree_failed)) {
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    seen.children.assign(children, children + xcb_query_tree_children_length(tree.get()));
  }
  return seen;
}

// A top-level window on its way through the reads.
struct Top {
  Window window = 0;
  Window client = 0;                 // 0 while it is being looked for
  std::vector<std::uint32_t> types;  // the window types of the top level itself
  std::vector<SeenBelow> parents;    // the level whose children are looked at next
  bool dropped = false;
};

// One level of the client search for every top level still searching: the
// children of the level before are asked all at once. The outcome is the
// one a search window by window, breadth first, that stops at the first
// window with WM_STATE or the first failed read, would give.
void search_level(xcb_connection_t* c, const X11ComputerDesktop::Connection& x,
                  std::vector<Top>& tops, bool last) {
  std::vector<std::vector<AskedBelow>> asked(tops.size());
  for (std::size_t t = 0; t < tops.size(); ++t) {
    if (tops[t].dropped || tops[t].client != 0) continue;
    for (const SeenBelow& parent : tops[t].parents) {
      if (parent.tree_failed) break;
      for (const Window child : parent.children) asked[t].push_back(ask_below(c, x, child, !last));
    }
  }
  for (std::size_t t = 0; t < tops.size(); ++t) {
    if (tops[t].dropped || tops[t].client != 0) continue;
    std::vector<SeenBelow> level;
    for (const AskedBelow& one : asked[t]) level.push_back(collect_below(c, one));
    Top& top = tops[t];
    auto next = level.begin();
    for (const SeenBelow& parent : top.parents) {
      if (parent.tree_failed) {
        top.dropped = true;
        break;
      }
      for (std::size_t i = 0; i < parent.children.size() && !top.dropped && top.client == 0;
           ++i, ++next) {
        if (next->state_failed)
          top.dropped = true;
        else if (next->has_state)
          top.client = next->window;
      }
      if (top.dropped || top.client != 0) break;
    }
    top.parents = std::move(level);
    // No window below it has WM_STATE: no window manager frames it.
    if (last && top.client == 0) top.client = top.window;
  }
}

}  // namespace

std::optional<std::vector<Window>> application_windows(const X11ComputerDesktop::Connection& x) {
  xcb_connection_t* c = XGetXCBConnection(x.display);
  if (xcb_connection_has_error(c)) return std::nullopt;
  bool failed = false;
  const auto tree = collect(c, xcb_query_tree_reply, xcb_query_tree(c, x.root), failed);
  if (!tree) return std::nullopt;
  // The tree lists the stacking order bottom first.
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  std::vector<Top> tops;
  for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
    Top top;
    top.window = children[i];
    tops.push_back(std::move(top));
  }

  struct TopAsked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t types;
    AskedBelow itself;
  };
  std::vector<TopAsked> asked;
  for (const Top& top : tops)
    asked.push_back({xcb_get_window_attributes(c, static_cast<xcb_window_t>(top.window)),
                     ask_property(c, top.window, x.net_wm_window_type, items_length),
                     ask_below(c, x, top.window, true)});
  for (std::size_t t = 0; t < tops.size(); ++t) {
    bool top_failed = false;
    const auto attributes =
        collect(c, xcb_get_window_attributes_reply, asked[t].attributes, top_failed);
    tops[t].types = items_of(collect(c, xcb_get_property_reply, asked[t].types, top_failed));
    SeenBelow itself = collect_below(c, asked[t].itself);
    tops[t].dropped =
        top_failed || itself.state_failed || itself.tree_failed || attributes->override_redirect;
    if (itself.has_state) tops[t].client = tops[t].window;
    tops[t].parents.push_back(std::move(itself));
  }
  for (int depth = 0; depth < client_depth; ++depth)
    search_level(c, x, tops, depth + 1 == client_depth);

  // A client below its frame has window types of its own.
  std::vector<std::optional<xcb_get_property_cookie_t>> client_types(tops.size());
  for (std::size_t t = 0; t < tops.size(); ++t)
    if (!tops[t].dropped && tops[t].client != tops[t].window)
      client_types[t] = ask_property(c, tops[t].client, x.net_wm_window_type, items_length);
  std::vector<Window> windows;
  for (std::size_t t = 0; t < tops.size(); ++t) {
    Top& top = tops[t];
    if (client_types[t])
      top.types = items_of(collect(c, xcb_get_property_reply, *client_types[t], top.dropped));
    if (top.dropped || std::ranges::any_of(top.types, [&](std::uint32_t type) {
          return type == x.type_desktop || type == x.type_dock;
        }))
      continue;
    windows.push_back(top.client);
  }
  return windows;
}

std::optional<WindowFacts> read_window_facts(const X11ComputerDesktop::Connection& x,
                                             Window window) {
  xcb_connection_t* c = XGetXCBConnection(x.display);
  if (xcb_connection_has_error(c)) return std::nullopt;
  // Asked of a server without the extension, XCB would close the connection.
  const xcb_query_extension_reply_t* resources = xcb_get_extension_data(c, &xcb_res_id);
  const bool with_resources = resources && resources->present;
  const auto id = static_cast<xcb_window_t>(window);
  const auto attributes_asked = xcb_get_window_attributes(c, id);
  const auto geometry_asked = xcb_get_geometry(c, id);
  const auto state_asked = ask_property(c, window, x.wm_state, items_length);
  const auto net_state_asked = ask_property(c, window, x.net_wm_state, items_length);
  const auto class_asked =
      ask_property(c, window, XCB_ATOM_WM_CLASS, class_length, XCB_ATOM_STRING);
  std::optional<xcb_res_query_client_ids_cookie_t> ids_asked;
  if (with_resources) {
    const xcb_res_client_id_spec_t wanted{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    ids_asked = xcb_res_query_client_ids(c, 1, &wanted);
  }
  const auto net_pid_asked = ask_property(c, window, x.net_wm_pid, items_length);
  const auto place_asked =
      xcb_translate_coordinates(c, id, static_cast<xcb_window_t>(x.root), 0, 0);

  bool failed = false;
  const auto attributes = collect(c, xcb_get_window_attributes_reply, attributes_asked, failed);
  const auto geometry = collect(c, xcb_get_geometry_reply, geometry_asked, failed);
  const auto state = items_of(collect(c, xcb_get_property_reply, state_asked, failed));
  const auto net_state = items_of(collect(c, xcb_get_property_reply, net_state_asked, failed));
  const auto class_name = class_of(collect(c, xcb_get_property_reply, class_asked, failed));
  auto pid = ids_asked ? pid_of(collect(c, xcb_res_query_client_ids_reply, *ids_asked, failed))
                       : std::nullopt;
  const auto net_pid = items_of(collect(c, xcb_get_property_reply, net_pid_asked, failed));
  const auto place = collect(c, xcb_translate_coordinates_reply, place_asked, failed);
  // Gone while it was read: nothing of it can be trusted.
  if (failed) return std::nullopt;

  WindowFacts facts;
  facts.visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  facts.minimized = (!state.empty() && state.front() == IconicState) ||
                    std::ranges::find(net_state, x.net_wm_state_hidden) != net_state.end();
  facts.class_name = class_name;
  if (!pid && !net_pid.empty()) pid = net_pid.front();
  facts.pid = pid;
  if (place->same_screen)
    facts.rect = ScreenRect{place->dst_x, place->dst_y, place->dst_x + geometry->width,
                            place->dst_y + geometry->height};
  return facts;
}

}  // namespace corvane::platform::linux_desktop
