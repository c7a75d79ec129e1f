#include "x_error_trap.hpp"

#include <map>
#include <mutex>

namespace corvane::platform::linux_desktop {
namespace {

std::mutex trap_mutex;
std::map<Display*, bool> trapped;  // connection -> failed since the last look
XErrorHandler previous = nullptr;

int note_error(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(trap_mutex);
    if (const auto it = trapped.find(display); it != trapped.end()) {
      it->second = true;
      return 0;
    }
  }
  return previous ? previous(display, error) : 0;
}

}  // namespace

void trap_errors_of(Display* display) {
  std::lock_guard lock(trap_mutex);
  if (trapped.empty()) {
    const XErrorHandler before = XSetErrorHandler(note_error);
    if (before != note_error) previous = before;
  }
  trapped[display] = false;
}

void stop_trapping(Display* display) {
  std::lock_guard lock(trap_mutex);
  trapped.erase(display);
}

bool failed_since_last(Display* display) {
  XSync(display, False);
  std::lock_guard lock(trap_mutex);
  const auto it = trapped.find(display);
  if (it == trapped.end()) return false;
  const bool failed = it->second;
  it->second = false;
  return failed;
}

}  // namespace corvane::platform::linux_desktop
