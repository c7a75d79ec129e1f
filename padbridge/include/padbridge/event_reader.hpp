#pragma once
// The events of one evdev node, read through libevdev. When the kernel's
// queue for the node overflows (SYN_DROPPED), libevdev re-reads the node's
// buttons and axes and hands out the differences as ordinary events closed
// by one SYN_REPORT, so a release lost in the overflow still arrives.
//
// Owned by the bridge's thread; the node's descriptor stays the caller's.
#include <linux/input.h>

#include <expected>

struct libevdev;

namespace padbridge {

class EventReader {
 public:
  enum class next_result { event, drained, failed };

  // Reads the node's description and state; the errno of the failure.
  static std::expected<EventReader, int> attach(int fd);

  EventReader() = default;
  ~EventReader();
  EventReader(EventReader&& other) noexcept;
  EventReader& operator=(EventReader&& other) noexcept;

  bool attached() const { return device_ != nullptr; }
  // Lets go of the node; the descriptor is not closed.
  void detach();

  // The next event: read or made up by a resynchronisation; `drained` when
  // nothing is ready (or a signal came first), `failed` with errno set.
  next_result next(input_event& event);

 private:
  explicit EventReader(libevdev* device) : device_(device) {}

  libevdev* device_ = nullptr;
  bool syncing_ = false;
};

}  // namespace padbridge
