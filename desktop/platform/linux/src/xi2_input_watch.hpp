#pragma once
// The input watch on XInput2 raw events: every key, button, wheel and
// motion event of every device, read on a display connection and a thread
// of its own; an event whose source is one of the program's own XTEST
// slaves is marked.

#include "corvane/platform/computer_desktop.hpp"
#include "corvane/platform/linux/x11_computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

// Fails when the display or XInput 2.2 is not there.
Result<std::unique_ptr<InputWatch>> start_xi2_watch(const InjectionDevices& devices,
                                                    InputWatchHandlers handlers);

}  // namespace corvane::platform::linux_desktop
