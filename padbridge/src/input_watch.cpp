/*
 * Tells when a new search for input devices is worthwhile, using inotify. Two watches share one
 * descriptor: the parent directory shows the input directory appearing, and the input directory
 * shows its event nodes coming, going or changing. Records are applied to the watch state as they
 * are read, so the input watch is dropped and set again as its directory disappears and returns.
 */
#include "padbridge/input_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "padbridge/console.hpp"
#include "padbridge/stop_signal.hpp"

namespace padbridge {

namespace {

constexpr std::uint32_t kParentMask = IN_CREATE | IN_MOVED_TO;
// IN_ATTRIB is included because a node may become accessible through a permission change after its
// creation.
constexpr std::uint32_t kInputMask =
    IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::size_t kQueueRead = 16384;

// The record's name, bounded by its length field (the kernel pads it with zeros).
std::size_t name_length(const inotify_event& record) {
  return record.len == 0 ? 0 : strnlen(record.name, record.len);
}

bool name_is(const inotify_event& record, const char* name) {
  std::size_t length = std::strlen(name);
  return name_length(record) == length && std::memcmp(record.name, name, length) == 0;
}

bool name_begins(const inotify_event& record, const char* prefix) {
  std::size_t length = std::strlen(prefix);
  return name_length(record) >= length && std::memcmp(record.name, prefix, length) == 0;
}

// What one record asks of the watch; true when it calls for a new search.
bool apply_record(const InputSystem& system, input_watch& watch, const inotify_event& record) {
  bool changed = false;
  // The name is fixed here, so the directory given to start_input_watch must be called "input"
  // within the parent.
  if (record.wd == watch.parent && name_is(record, "input")) {
    // The watch is set before the caller searches again, so nodes made earlier are found by that
    // search and later ones raise records.
    watch_input_directory(system, watch);
    changed = true;
  }
  if (record.wd == watch.input) {
    // A watch follows a moved directory, so it is removed explicitly. Setting -1 lets
    // watch_input_directory watch a new directory under the old path.
    if (record.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      inotify_rm_watch(watch.fd, watch.input);
      watch.input = -1;
      // The kernel has already dropped this watch, so the descriptor number is merely forgotten.
      changed = true;
    } else if (record.mask & IN_IGNORED) {
      watch.input = -1;
    }
    if (name_begins(record, "event")) changed = true;
  }
  // Records were lost, and one of them may have been a device.
  if (record.mask & IN_Q_OVERFLOW) changed = true;
  return changed;
}

}  // namespace

// Returns 0 with watch.fd open, or -1 with errno set and the descriptor closed. The directory
// string is kept by pointer and must outlive the watch.
int start_input_watch(const InputSystem& system, input_watch& watch, const char* directory,
                      const char* parent) {
  watch.directory = directory;
  watch.input = -1;
  watch.fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch.fd < 0) return -1;
  // The parent comes first, so a directory created between the two calls still raises a record.
  watch.parent = system.add_watch(watch.fd, parent, kParentMask);
  if (watch.parent >= 0) {
    watch_input_directory(system, watch);
    // A missing input directory is fine, as the parent watch will announce it; another error fails
    // the start.
    if (watch.input >= 0 || errno == ENOENT) return 0;
  }
  // close may overwrite errno, which the caller reports.
  int cause = errno;
  close(watch.fd);
  watch.fd = -1;
  errno = cause;
  return -1;
}

void watch_input_directory(const InputSystem& system, input_watch& watch) {
  if (watch.input >= 0) return;
  watch.input = system.add_watch(watch.fd, watch.directory, kInputMask);
}

// Empties the queue and returns whether a record called for a search. The descriptor is
// non-blocking, so EAGAIN is the normal way out; another read error asks the whole service to
// stop.
bool input_changed(const InputSystem& system, input_watch& watch, Console& console) {
  bool changed = false;
  // The records are read in place through an inotify_event pointer, which needs this alignment.
  alignas(inotify_event) char queue[kQueueRead];
  for (;;) {
    ssize_t length = read(watch.fd, queue, sizeof queue);
    if (length < 0) {
      if (errno != EINTR && errno != EAGAIN) {
        console.system_error("read input hotplug events");
        running = 0;
      }
      return changed;
    }
    if (length == 0) return changed;
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= static_cast<std::size_t>(length)) {
      const auto* record = reinterpret_cast<const inotify_event*>(queue + offset);
      // A record is its header plus len bytes of padded name, so the next one starts after both.
      std::size_t size = sizeof(inotify_event) + record->len;
      if (offset + size > static_cast<std::size_t>(length)) break;
      // Applied even when changed is already true, because the record may alter the watch state.
      if (apply_record(system, watch, *record)) changed = true;
      offset += size;
    }
  }
}

// True means search again; false means a stop was asked for or waiting failed. Records of no
// interest don't end the wait.
bool wait_input_change(const InputSystem& system, input_watch& watch, Console& console) {
  while (running) {
    pollfd entry{watch.fd, POLLIN, 0};
    if (wait_readable(&entry, 1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (input_changed(system, watch, console)) return true;
  }
  return false;
}

}  // namespace padbridge
