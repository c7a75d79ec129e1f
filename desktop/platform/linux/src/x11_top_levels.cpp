#include "x11_top_levels.hpp"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include "x11_client_search.hpp"
#include "x11_xcb_replies.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// Whether two windows were made by one X client (one connection of one
// application): ids carry the resource base of the client that made them.
bool same_client(const ClientList& clients, Window first, Window second) {
  bool same = false;
  for (const xcb_res_client_t& client : clients) {
    const std::uint32_t mask = client.resource_mask;
    if ((first & ~mask) == client.resource_base) same = (second & ~mask) == client.resource_base;
  }
  return same;
}

// The window WM_TRANSIENT_FOR names, read as Xlib reads it; 0 for none.
Window transient_of(const Reply<xcb_get_property_reply_t>& property) {
  if (!property || property->type != XCB_ATOM_WINDOW || property->format != 32 ||
      xcb_get_property_value_length(property.get()) < 4)
    return 0;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
}

}  // namespace

std::vector<TopLevel> read_windows(const X11ComputerDesktop::Connection& x,
                                   std::span<const Window> windows, TopLevelReads reads) {
  xcb_connection_t* c = XGetXCBConnection(x.display);
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    std::optional<xcb_get_property_cookie_t> state, transient, types;
  };
  std::vector<Asked> asked;
  for (const Window window : windows) {
    Asked one{xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), {}, {}, {}};
    if (reads.popup_marks) {
      one.state = ask_property(c, window, x.wm_state, 0);
      one.transient = ask_property(c, window, XCB_ATOM_WM_TRANSIENT_FOR, 1, XCB_ATOM_WINDOW);
    }
    if (reads.types) one.types = ask_property(c, window, x.net_wm_window_type, items_length);
    asked.push_back(one);
  }
  std::vector<TopLevel> read;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    TopLevel top;
    top.window = windows[i];
    bool failed = false;
    if (const auto attributes =
            collect(c, xcb_get_window_attributes_reply, asked[i].attributes, failed)) {
      top.read = true;
      top.override_redirect = attributes->override_redirect;
      top.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    // A property read that failed reads as absent, whatever else failed.
    bool ignored = false;
    if (asked[i].state) {
      const auto state = collect(c, xcb_get_property_reply, *asked[i].state, ignored);
      top.has_state = state && state->type != XCB_NONE;
    }
    if (asked[i].transient)
      top.transient_for =
          transient_of(collect(c, xcb_get_property_reply, *asked[i].transient, ignored));
    if (asked[i].types) {
      bool types_failed = false;
      auto types = items_of(collect(c, xcb_get_property_reply, *asked[i].types, types_failed));
      if (!types_failed) top.types = std::move(types);
    }
    read.push_back(std::move(top));
  }
  return read;
}

std::optional<std::vector<TopLevel>> read_top_levels(const X11ComputerDesktop::Connection& x,
                                                     TopLevelReads reads) {
  xcb_connection_t* c = XGetXCBConnection(x.display);
  if (xcb_connection_has_error(c)) return std::nullopt;
  bool failed = false;
  const auto tree = collect(c, xcb_query_tree_reply, xcb_query_tree(c, x.root), failed);
  if (!tree) return std::nullopt;
  return read_windows(x, children_in(tree), reads);
}

ClientList read_owner_facts(const X11ComputerDesktop::Connection& x, std::span<TopLevel> windows) {
  xcb_connection_t* c = XGetXCBConnection(x.display);
  // Asked of a server without the extension, XCB would close the connection.
  const xcb_query_extension_reply_t* resources = xcb_get_extension_data(c, &xcb_res_id);
  std::optional<xcb_res_query_clients_cookie_t> clients_asked;
  if (resources && resources->present) clients_asked = xcb_res_query_clients(c);
  std::vector<std::size_t> managed;
  std::vector<AskedBelow> asked;
  for (std::size_t i = 0; i < windows.size(); ++i)
    if (windows[i].managed()) {
      managed.push_back(i);
      asked.push_back(ask_below(c, x, windows[i].window, true));
    }
  std::vector<ClientSearch> searches;
  for (const AskedBelow& one : asked) searches.push_back(start_search(collect_below(c, one)));

  ClientList clients;
  bool failed = false;
  if (clients_asked)
    if (const auto list = collect(c, xcb_res_query_clients_reply, *clients_asked, failed)) {
      const xcb_res_client_t* first = xcb_res_query_clients_clients(list.get());
      clients.assign(first, first + xcb_res_query_clients_clients_length(list.get()));
    }
  search_clients(c, x, searches);
  for (std::size_t k = 0; k < managed.size(); ++k)
    if (!searches[k].dropped) windows[managed[k]].client = searches[k].client;
  return clients;
}

Window owner_among(std::span<const TopLevel> below, const TopLevel& popup,
                   const ClientList& clients) {
  for (auto lower = below.rbegin(); lower != below.rend(); ++lower) {
    if (!lower->managed() || !lower->client) continue;
    const Window client = *lower->client;
    if (popup.transient_for != 0 && client != popup.transient_for) continue;
    if (same_client(clients, popup.window, client)) return client;
  }
  return 0;
}

}  // namespace corvane::platform::linux_desktop
