/*
 * Alternates between searching for the gamepad and bridging it. The hotplug watch starts before
 * the first search, so a pad that appears between a search and the wait has already queued a
 * record and isn't missed.
 */
#include "padbridge/service.hpp"

#include <unistd.h>

#include "padbridge/bridge.hpp"
#include "padbridge/console.hpp"
#include "padbridge/find_input.hpp"
#include "padbridge/input_watch.hpp"
#include "padbridge/stop_signal.hpp"

namespace padbridge {

int run_service(InputSystem& system, Console& console) {
  // Set up first, so a stop signal during a search stays pending until the next wait.
  StopSignals stop_signals;
  console.say("waiting for %s over Bluetooth\n", kPadName);
  input_watch watch;
  if (start_input_watch(system, watch, "/dev/input", "/dev") != 0) {
    console.system_error("watch input hotplug");
    return 1;
  }
  while (running) {
    char path[kPathSize] = {};
    int pfd = find_pad(system, path, sizeof path);
    if (pfd < 0) {
      if (!wait_input_change(system, watch, console)) break;
      continue;
    }
    int result = run_bridge(system, console, pfd, path, watch);
    // run_bridge leaves the pad's descriptor open in each of its outcomes.
    system.close_node(pfd);
    if (result != 0) {
      close(watch.fd);
      return 1;
    }
    // After a stop request the pad may still be there, so the message is left out.
    if (running) console.say("GameSir disconnected; waiting for it to return\n");
  }
  close(watch.fd);
  return 0;
}

}  // namespace padbridge
