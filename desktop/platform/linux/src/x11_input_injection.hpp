#pragma once
// Injected input on X11: events go through XTest on the XTEST slaves of
// the program's own input master, which is what marks them. Absolute
// coordinates become pixels again, virtual keys key symbols, a UTF-16 unit
// its key's symbol, or a spare key code lent to it (x11_spare_keys), wheel
// amounts button clicks of 120 units. Callers hold the display's lock.

#include <X11/Xlib.h>

#include <cstddef>
#include <span>

#include "corvane/platform/computer_desktop.hpp"
#include "corvane/platform/linux/x11_computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

class SpareKeys;

// How many of `events` the server took, in order; the first one it refuses
// (or cannot be expressed) ends the count.
std::size_t inject_events(Display* display, const InjectionDevices& devices,
                          const VirtualScreen& screen, SpareKeys& spare_keys,
                          std::span<const InjectedInput> events);

}  // namespace corvane::platform::linux_desktop
