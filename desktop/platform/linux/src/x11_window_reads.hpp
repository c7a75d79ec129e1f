#pragma once
// Reads of X windows over the XCB side of the layer's own connection: all
// the requests of a read go out before the first reply is awaited, so a
// read costs one round trip, or one per level of the window tree it
// searches, instead of one per request. Xlib hands over its own pending
// requests first, so they keep their order. Under the caller's lock;
// every call reads the server afresh.
#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "x11_window_relations.hpp"

namespace corvane::platform::linux_desktop {

// The client windows of the top-level windows, top of the stack first,
// without override-redirect windows, desktops, docks and windows of which
// any read failed (gone meanwhile). Nothing when the root's children
// cannot be read (the connection is lost).
std::optional<std::vector<Window>> application_windows(const X11ComputerDesktop::Connection& x);

// Nothing when any of the window's reads failed (it is gone) or the
// connection is lost.
std::optional<WindowFacts> read_window_facts(const X11ComputerDesktop::Connection& x,
                                             Window window);

}  // namespace corvane::platform::linux_desktop
