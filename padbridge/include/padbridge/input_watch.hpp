#pragma once
// The hotplug watch: inotify on "/dev" (for "input" appearing) and on
// "/dev/input" (for event nodes coming, going or changing permissions).
// Owned by the service for the life of the process; used from its one thread.
#include "padbridge/input_system.hpp"

namespace padbridge {

class Console;

struct input_watch {
  int fd = -1;      // the inotify descriptor
  int parent = -1;  // the watch on the parent ("/dev")
  int input = -1;   // the watch on `directory`; -1 while it is not watched
  const char* directory = "/dev/input";
};

// Opens the inotify descriptor and watches `parent` and `directory`. A missing
// `directory` is no failure (the parent's watch brings it in later). -1 with
// errno set, the descriptor closed, when any other step fails.
int start_input_watch(const InputSystem& system, input_watch& watch, const char* directory,
                      const char* parent);

// Watches `watch.directory` if it is not watched; the result (possibly -1)
// is kept in `watch.input`.
void watch_input_directory(const InputSystem& system, input_watch& watch);

// Drains the inotify queue; true when something happened that calls for a
// new search of the event nodes. A read failure other than an empty queue is
// reported ("read input hotplug events") and clears `running`.
bool input_changed(const InputSystem& system, input_watch& watch, Console& console);

// Sleeps until `input_changed` reports a change (true), or until the wait
// must end: a stop, or the descriptor failing (false).
bool wait_input_change(const InputSystem& system, input_watch& watch, Console& console);

}  // namespace padbridge
