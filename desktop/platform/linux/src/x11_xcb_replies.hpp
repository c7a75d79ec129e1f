#pragma once
// Requests and replies on the XCB side of the layer's own connection. A
// request asked here is answered to its reply call, never to Xlib's error
// handler, so each read tells its own failure.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace corvane::platform::linux_desktop {

// The longest list of 32-bit items read, in 4-byte units.
constexpr std::uint32_t items_length = 1024;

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

inline xcb_get_property_cookie_t ask_property(xcb_connection_t* c, Window window, Atom property,
                                              std::uint32_t length,
                                              xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY) {
  return xcb_get_property(c, 0, static_cast<xcb_window_t>(window),
                          static_cast<xcb_atom_t>(property), type, 0, length);
}

// The 32-bit items of a property, empty when it is absent or of another format.
inline std::vector<std::uint32_t> items_of(const Reply<xcb_get_property_reply_t>& property) {
  if (!property || property->format != 32) return {};
  const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
  return {items, items + xcb_get_property_value_length(property.get()) / 4};
}

// The children a tree read lists, bottom of the stack first.
inline std::vector<Window> children_in(const Reply<xcb_query_tree_reply_t>& tree) {
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

}  // namespace corvane::platform::linux_desktop
