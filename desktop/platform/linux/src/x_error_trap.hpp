#pragma once
// Errors on the layer's own X connections (a window that vanished while it
// was read) are noted for the caller instead of ending the program, and so
// is the loss of such a connection (the server went away): Xlib would end
// the process. Errors on every other connection (GDK's) go to the handlers
// that were there before. Any thread; one caller per connection at a time.

#include <X11/Xlib.h>

namespace corvane::platform::linux_desktop {

void trap_errors_of(Display* display);
void stop_trapping(Display* display);
// Waits for the server to answer everything sent on `display` so far; true
// when any of it failed since the last call, or the connection is lost.
bool failed_since_last(Display* display);
// As `failed_since_last`, without the wait: called right after a request
// the server answered (a reply or an error), when everything sent before
// it has been answered too.
bool failed_by_answer(Display* display);
// Whether the connection to the server is lost; nothing on it works again.
bool connection_lost(Display* display);

}  // namespace corvane::platform::linux_desktop
