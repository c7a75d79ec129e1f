#include "x11_window_reads.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <sys/types.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "x11_client_search.hpp"
#include "x11_xcb_replies.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// The longest WM_CLASS read, in 4-byte units: as much as Xlib's own class read takes.
constexpr std::uint32_t class_length = 8192;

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

}  // namespace

std::optional<std::vector<Window>> application_windows(const X11ComputerDesktop::Connection& x) {
  xcb_connection_t* c = XGetXCBConnection(x.display);
  if (xcb_connection_has_error(c)) return std::nullopt;
  bool failed = false;
  const auto tree = collect(c, xcb_query_tree_reply, xcb_query_tree(c, x.root), failed);
  if (!tree) return std::nullopt;
  // The tree lists the stacking order bottom first.
  std::vector<Window> tops = children_in(tree);
  std::ranges::reverse(tops);

  struct TopAsked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t types;
    AskedBelow itself;
  };
  std::vector<TopAsked> asked;
  for (const Window top : tops)
    asked.push_back({xcb_get_window_attributes(c, static_cast<xcb_window_t>(top)),
                     ask_property(c, top, x.net_wm_window_type, items_length),
                     ask_below(c, x, top, true)});
  std::vector<std::vector<std::uint32_t>> types(tops.size());
  std::vector<ClientSearch> searches;
  for (std::size_t t = 0; t < tops.size(); ++t) {
    bool top_failed = false;
    const auto attributes =
        collect(c, xcb_get_window_attributes_reply, asked[t].attributes, top_failed);
    types[t] = items_of(collect(c, xcb_get_property_reply, asked[t].types, top_failed));
    SeenBelow itself = collect_below(c, asked[t].itself);
    const bool tree_failed = itself.tree_failed;
    searches.push_back(start_search(std::move(itself)));
    searches.back().dropped |= top_failed || tree_failed || attributes->override_redirect;
  }
  search_clients(c, x, searches);

  // A client below its frame has window types of its own.
  std::vector<std::optional<xcb_get_property_cookie_t>> client_types(tops.size());
  for (std::size_t t = 0; t < tops.size(); ++t)
    if (!searches[t].dropped && searches[t].client != tops[t])
      client_types[t] = ask_property(c, searches[t].client, x.net_wm_window_type, items_length);
  std::vector<Window> windows;
  for (std::size_t t = 0; t < tops.size(); ++t) {
    ClientSearch& search = searches[t];
    if (client_types[t])
      types[t] = items_of(collect(c, xcb_get_property_reply, *client_types[t], search.dropped));
    if (search.dropped || std::ranges::any_of(types[t], [&](std::uint32_t type) {
          return type == x.type_desktop || type == x.type_dock;
        }))
      continue;
    windows.push_back(search.client);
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
