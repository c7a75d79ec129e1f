/*
 * Runs one session between an attached gamepad and a virtual controller. run_bridge builds the
 * axis map, the readers and the controller, then polls three descriptors: the pad, an optional
 * Consumer Control node and the hotplug watch. Ready events are drained and translated one at a
 * time; losing the pad ends the session, while losing the consumer node only empties its slot
 * until a hotplug change brings it back. The poll slots and readers are both indexed by the source
 * constants, so their order must agree.
 */
#include "padbridge/bridge.hpp"

#include <cerrno>
#include <initializer_list>
#include <utility>

#include "padbridge/console.hpp"
#include "padbridge/find_input.hpp"
#include "padbridge/stop_signal.hpp"
#include "padbridge/xbox_controller.hpp"

namespace padbridge {

namespace {

// poll reports these conditions whether or not they were asked for.
constexpr short kBroken = POLLERR | POLLHUP | POLLNVAL;

// True for the pad, which ends the bridge; the consumer-control node is
// closed and the bridge goes on.
bool input_disconnected(InputSystem& system, Console& console, pollfd& input, EventReader& reader,
                        int source) {
  if (source == kPadSource) return true;
  close_consumer_input(system, input, reader);
  console.say("Consumer Control disconnected; main gamepad remains active\n");
  return false;
}

void forward_event(InputSystem& system, Console& console, int source, int ufd,
                   const axis_maps& maps, const input_event& event) {
  // A SYN_REPORT closes a group of changes and is passed on so that the controller's readers see
  // the same grouping. Other sync codes, such as SYN_DROPPED, concern the reading side and stop
  // here.
  if (event.type == EV_SYN) {
    if (event.code == SYN_REPORT) emit_event(system, ufd, EV_SYN, SYN_REPORT, 0);
    return;
  }
  if (source == kConsumerSource) {
    // Value 1 is a press; releases (0) and repeats (2) would just repeat the message.
    if (event.type != EV_KEY || event.value != 1) return;
    if (consumer_home_key(event.code)) {
      console.say("ignored Consumer Control HOME event\n");
    } else {
      console.say("unmapped Consumer Control key code=%u\n", static_cast<unsigned>(event.code));
    }
    return;
  }
  if (event.type == EV_KEY) {
    if (xbox_key(event.code)) emit_event(system, ufd, EV_KEY, event.code, event.value);
    return;
  }
  if (event.type == EV_ABS) {
    // The scan doesn't stop at a match, so one source axis may feed several controller axes. An
    // axis without an entry is dropped.
    for (int i = 0; i < maps.n; ++i) {
      const axis_map& m = maps.entries[i];
      if (m.src == event.code) emit_event(system, ufd, EV_ABS, m.dst, scaled(m, event.value));
    }
  }
}

void reopen_consumer_input(InputSystem& system, Console& console, pollfd& input,
                           EventReader& reader) {
  input.fd = open_consumer_input(system, console, reader);
  input.revents = 0;
}

}  // namespace

bool consumer_home_key(int code) {
  return code == KEY_HOME || code == KEY_HOMEPAGE || code == KEY_MENU;
}

// Returns the open descriptor and fills reader, or returns -1 with reader untouched. A missing
// node is no error and is left to the caller to report. A failed grab is reported but the node is
// still used.
int open_consumer_input(InputSystem& system, Console& console, EventReader& reader) {
  char path[kPathSize] = {};
  int fd = find_named_input(system, kConsumerName, path, sizeof path, false);
  if (fd < 0) return -1;
  if (system.grab(fd, 1) < 0) console.system_error("EVIOCGRAB Consumer Control");
  auto attached = EventReader::attach(fd);
  if (!attached) {
    // system_error takes its text from errno, while attach hands its error back as a value.
    errno = attached.error();
    console.system_error("read Consumer Control");
    system.grab(fd, 0);
    system.close_node(fd);
    return -1;
  }
  reader = std::move(*attached);
  console.say("Consumer Control isolated: %s (not part of Xbox input)\n", path);
  return fd;
}

// Can be called on a slot that is already empty. The reader lets go of the descriptor before it is
// closed, and -1 makes poll skip the slot. Clearing revents keeps old flags from being acted on.
void close_consumer_input(InputSystem& system, pollfd& input, EventReader& reader) {
  reader.detach();
  if (input.fd >= 0) {
    system.grab(input.fd, 0);
    system.close_node(input.fd);
    input.fd = -1;
  }
  input.revents = 0;
}

// Returns false only when the pad is lost. Error flags are looked at before POLLIN, so events
// still queued on a broken node are not read.
bool forward_ready_inputs(InputSystem& system, Console& console, pollfd* pollfds,
                          EventReader* readers, int ufd, const axis_maps& maps) {
  for (int source : {kPadSource, kConsumerSource}) {
    pollfd& input = pollfds[source];
    EventReader& reader = readers[source];
    if (input.fd < 0) continue;
    if (input.revents & kBroken) {
      if (input_disconnected(system, console, input, reader, source)) return false;
      continue;
    }
    if (!(input.revents & POLLIN)) continue;
    // Everything ready is taken now: what the reader has queued would not
    // wake the next poll.
    input_event event{};
    EventReader::next_result result;
    while ((result = reader.next(event)) == EventReader::next_result::event) {
      forward_event(system, console, source, ufd, maps, event);
    }
    // A read failure is treated like a hang-up: fatal for the pad, survivable for the consumer
    // node.
    if (result == EventReader::next_result::failed &&
        input_disconnected(system, console, input, reader, source)) {
      return false;
    }
  }
  return true;
}

// Returns 0 when the session ended by a stop or a lost pad, and -1 when setup or the hotplug watch
// failed. The caller keeps ownership of pfd and closes it after the return, when the local readers
// are already gone.
int run_bridge(InputSystem& system, Console& console, int pfd, const char* path,
               input_watch& watch) {
  // The map and the reader come before the controller, so a failed attach leaves no virtual device
  // to take down.
  axis_maps maps = map_axes(system, pfd, console);
  EventReader readers[2];
  auto pad_reader = EventReader::attach(pfd);
  if (!pad_reader) {
    errno = pad_reader.error();
    console.system_error("read GameSir events");
    return -1;
  }
  readers[kPadSource] = std::move(*pad_reader);
  int ufd = create_xbox(system, console);
  if (ufd < 0) return -1;

  if (system.grab(pfd, 1) < 0) console.system_error("EVIOCGRAB");
  // The slots must stand in the order of the source constants. The consumer slot starts at -1,
  // which poll ignores.
  pollfd pollfds[3] = {{pfd, POLLIN, 0}, {-1, POLLIN, 0}, {watch.fd, POLLIN, 0}};
  pollfds[kConsumerSource].fd = open_consumer_input(system, console, readers[kConsumerSource]);
  if (pollfds[kConsumerSource].fd < 0)
    console.say("HOME source absent: %s not found\n", kConsumerName);
  console.say("GameSir Xbox bridge active: %s -> %s\n", path, kXboxName);

  int result = 0;
  while (running) {
    if (wait_readable(pollfds, 3) < 0) {
      // A stop signal ends the wait this way; the loop condition then sees running cleared.
      if (errno == EINTR) continue;
      break;
    }
    if (!forward_ready_inputs(system, console, pollfds, readers, ufd, maps)) break;
    const pollfd& hotplug = pollfds[kWatchSource];
    if (hotplug.revents & kBroken) {
      console.say("input hotplug watcher failed; bridge exits\n");
      result = -1;
      break;
    }
    // input_changed must stand before the test of the slot: it empties the watch queue. With the
    // operands swapped, an open consumer node would leave the queue readable and the loop would
    // spin.
    if ((hotplug.revents & POLLIN) && input_changed(system, watch, console) &&
        pollfds[kConsumerSource].fd < 0) {
      reopen_consumer_input(system, console, pollfds[kConsumerSource], readers[kConsumerSource]);
    }
  }

  // The pad is released but stays open for the caller. The controller is destroyed before its
  // descriptor is closed.
  system.grab(pfd, 0);
  close_consumer_input(system, pollfds[kConsumerSource], readers[kConsumerSource]);
  system.uinput_destroy(ufd);
  system.uinput_close(ufd);
  return result;
}

}  // namespace padbridge
