#pragma once
// The program's own XInput2 master device, whose XTEST slaves carry its
// injected input. One is named after the program's process; masters of
// copies of the program that are gone are removed before one is added.
// Callers hold the display's lock.

#include <X11/Xlib.h>

#include "corvane/platform/linux/x11_computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

// Adds "<name> pointer"/"keyboard" and finds them and their XTEST slaves;
// ids of 0 when it could not be added. The keyboard's focus starts at
// None: its keys go nowhere until they are directed to a window.
InjectionDevices add_input_master(Display* display);
// Removes the master of `master_pointer` with its keyboard.
void remove_master(Display* display, int master_pointer);

}  // namespace corvane::platform::linux_desktop
