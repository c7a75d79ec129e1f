#pragma once
// The element trees and the keyboard focus of other applications, read over
// the accessibility bus (AT-SPI). The application is the bus client whose
// process is the window's; the window's element is its frame whose extents
// equal the window's rectangle; its elements are the frame's descendants,
// depth first. Mapping onto the program's notions: the runtime id is the
// numbers of the object's path, the control type comes from its role
// (atspi_roles.hpp), password means the password-text role, offscreen the
// lack of the showing state, enabled both the enabled and the sensitive
// states, the value the text of an editable text or the current value of a
// value object.
//
// The layer speaks the protocol over a connection of its own (GDBus), not
// through libatspi, whose one connection the program's own GTK
// accessibility bridge shares and whose calls dispatch that connection's
// messages on the calling thread. Any thread; one reader at a time. A call
// that times out ends the walk it belongs to, so a hung application costs
// one time-out, not one per element.

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>

#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

class AtspiElements {
 public:
  AtspiElements() = default;
  ~AtspiElements();
  AtspiElements(const AtspiElements&) = delete;
  AtspiElements& operator=(const AtspiElements&) = delete;

  // At most `limit` descendants of the frame at `frame` of process `pid`.
  std::expected<ElementList, ElementTreeFailure> element_tree(std::uint32_t pid,
                                                              const ScreenRect& frame,
                                                              std::size_t limit);
  // The showing element of process `pid` in the focused state.
  std::optional<FocusedElement> focused_element(std::uint32_t pid);
  // The deepest element at `point` inside the frame at `frame` of process
  // `pid`, then its parents up to the application, at most `limit` in all.
  std::optional<PointElementWalk> element_at(std::uint32_t pid, const ScreenRect& frame,
                                             ScreenPoint point, std::size_t limit);
  // The bus can be reached now (it is connected to, if it was not).
  bool reachable();

 private:
  // The bus, connected on first use and again after it closed.
  GDBusConnection* bus();

  std::mutex mutex_;
  GDBusConnection* bus_ = nullptr;
};

// The runtime id of an object path: its segments that are decimal numbers.
RuntimeIdRead runtime_id_of_path(const char* path);

}  // namespace corvane::platform::linux_desktop
