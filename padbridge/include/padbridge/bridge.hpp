#pragma once
// One connection of the gamepad: maps its axes, creates the virtual
// controller, grabs the pad (and its consumer-control node, whose HOME key
// must not reach the controller), forwards events until the pad goes away or
// a stop is asked for, and tears everything down in that order: pad released,
// consumer-control node released and closed, controller destroyed and closed.
// Runs on the service's thread; sleeps in `wait_readable` only.
#include <poll.h>

#include <cstddef>

#include "padbridge/axis_map.hpp"
#include "padbridge/event_reader.hpp"
#include "padbridge/input_system.hpp"
#include "padbridge/input_watch.hpp"

namespace padbridge {

class Console;

// 0 when the pad went away, the wait failed or a stop was asked for; -1 when
// the controller could not be made or the hotplug watch failed. The caller
// keeps and closes `pfd`.
int run_bridge(InputSystem& system, Console& console, int pfd, const char* path,
               input_watch& watch);

// The poll entries of one bridge, in this order.
enum input_source { kPadSource = 0, kConsumerSource = 1, kWatchSource = 2 };

// Reads and forwards everything the pad and then the consumer-control node
// have ready, each through its reader (`readers` by source); false when the
// pad went away.
bool forward_ready_inputs(InputSystem& system, Console& console, pollfd* pollfds,
                          EventReader* readers, int ufd, const axis_maps& maps);

// Looks for the consumer-control node, grabs it and attaches `reader`; the
// node's descriptor, or -1 when it is absent or cannot be read.
int open_consumer_input(InputSystem& system, Console& console, EventReader& reader);
// Detaches the reader, releases and closes the node if it is open; clears its
// poll results.
void close_consumer_input(InputSystem& system, pollfd& input, EventReader& reader);

// Whether `code` is a key of the consumer-control node that the pad's HOME
// button sends.
bool consumer_home_key(int code);

}  // namespace padbridge
