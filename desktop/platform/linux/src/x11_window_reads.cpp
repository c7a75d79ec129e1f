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

}  // namespace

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
    const xcb_res_client_id_spec_t spec{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    ids_asked = xcb_res_query_client_ids(c, 1, &spec);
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
