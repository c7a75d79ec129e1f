/*
 * Reads input events through libevdev and hides its recovery from lost events. A reader owns the
 * libevdev object but not the descriptor, which whoever opened it must close. Moving a reader
 * hands over the object together with its sync state.
 */
#include "padbridge/event_reader.hpp"

#include <libevdev/libevdev.h>

#include <cerrno>
#include <utility>

namespace padbridge {

std::expected<EventReader, int> EventReader::attach(int fd) {
  libevdev* device = nullptr;
  int rc = libevdev_new_from_fd(fd, &device);
  // libevdev returns negative errno values; the error here is the positive one.
  if (rc < 0) return std::unexpected(-rc);
  return EventReader(device);
}

EventReader::~EventReader() {
  detach();
}

EventReader::EventReader(EventReader&& other) noexcept
    : device_(std::exchange(other.device_, nullptr)),
      syncing_(std::exchange(other.syncing_, false)) {}

// Frees the object held so far before taking the other's; the check keeps a self-move from freeing
// what it should keep.
EventReader& EventReader::operator=(EventReader&& other) noexcept {
  if (this != &other) {
    detach();
    device_ = std::exchange(other.device_, nullptr);
    syncing_ = std::exchange(other.syncing_, false);
  }
  return *this;
}

void EventReader::detach() {
  if (device_ != nullptr) libevdev_free(device_);
  device_ = nullptr;
  syncing_ = false;
}

// Needs an attached device. Call it until it stops returning event; failed leaves the cause in
// errno.
EventReader::next_result EventReader::next(input_event& event) {
  for (;;) {
    unsigned flag = syncing_ ? LIBEVDEV_READ_FLAG_SYNC : LIBEVDEV_READ_FLAG_NORMAL;
    int rc = libevdev_next_event(device_, flag, &event);
    if (rc == LIBEVDEV_READ_STATUS_SYNC) {
      // The first one is the SYN_DROPPED itself; the rest are the state's
      // differences, handed out until the resynchronisation is done.
      syncing_ = true;
      return next_result::event;
    }
    if (rc == LIBEVDEV_READ_STATUS_SUCCESS) return next_result::event;
    // While syncing, -EAGAIN means that the differences are used up, not that the node is empty,
    // so normal reading resumes within the same call.
    if (rc == -EAGAIN && syncing_) {
      syncing_ = false;
      continue;
    }
    if (rc == -EAGAIN || rc == -EINTR) return next_result::drained;
    errno = -rc;
    return next_result::failed;
  }
}

}  // namespace padbridge
