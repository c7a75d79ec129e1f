/*
 * Keeps one process-wide table of X connections whose errors are to be recorded, because Xlib has
 * a single error handler for the whole program. The two handlers mark a display's record when the
 * table holds it and otherwise pass the event to the handler that was there before. A caller
 * registers its display, sends requests, then reads the marks; the mutex guards the table.
 */
#include "x_error_trap.hpp"

#include <X11/Xlib-xcb.h>

#include <map>
#include <mutex>

namespace corvane::platform::linux_desktop {
namespace {

struct Trapped {
  bool failed = false;  // since the last look
  bool lost = false;
};

std::mutex trap_mutex;
std::map<Display*, Trapped> trapped;
XErrorHandler previous = nullptr;
XIOErrorHandler previous_io = nullptr;

int note_error(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(trap_mutex);
    if (const auto it = trapped.find(display); it != trapped.end()) {
      it->second.failed = true;
      return 0;
    }
  }
  return previous ? previous(display, error) : 0;
}

int note_lost(Display* display) {
  {
    std::lock_guard lock(trap_mutex);
    if (const auto it = trapped.find(display); it != trapped.end()) {
      it->second.lost = true;
      return 0;
    }
  }
  return previous_io ? previous_io(display) : 0;
}

// Instead of Xlib's exit: the call that met the loss returns, and the
// connection's owner finds it lost.
void carry_on(Display*, void*) {}

}  // namespace

void trap_errors_of(Display* display) {
  std::lock_guard lock(trap_mutex);
  if (trapped.empty()) {
    const XErrorHandler before = XSetErrorHandler(note_error);
    // The handlers stay installed when the table empties, so a later first registration gets
    // `note_error` back; stored as `previous`, it would call itself without end.
    if (before != note_error) previous = before;
    const XIOErrorHandler before_io = XSetIOErrorHandler(note_lost);
    if (before_io != note_lost) previous_io = before_io;
  }
  XSetIOErrorExitHandler(display, carry_on, nullptr);
  trapped[display] = Trapped{};
}

void stop_trapping(Display* display) {
  std::lock_guard lock(trap_mutex);
  trapped.erase(display);
}

bool failed_since_last(Display* display) {
  // The mutex must not be held here: errors that arrive during the sync run `note_error`, which
  // locks it.
  XSync(display, False);
  return failed_by_answer(display);
}

bool failed_by_answer(Display* display) {
  std::lock_guard lock(trap_mutex);
  const auto it = trapped.find(display);
  if (it == trapped.end()) return false;
  const bool failed = it->second.failed || it->second.lost;
  // Reading clears the errors but not a loss, which keeps being reported.
  it->second.failed = false;
  return failed;
}

bool connection_lost(Display* display) {
  {
    std::lock_guard lock(trap_mutex);
    const auto it = trapped.find(display);
    if (it == trapped.end()) return false;
    if (it->second.lost) return true;
  }
  // Requests sent through XCB meet a loss that Xlib has not seen yet.
  return xcb_connection_has_error(XGetXCBConnection(display)) != 0;
}

}  // namespace corvane::platform::linux_desktop
