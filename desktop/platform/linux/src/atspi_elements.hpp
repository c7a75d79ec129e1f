#pragma once
// The element trees and the keyboard focus of other applications, read over
// the accessibility bus (AT-SPI). The application is the bus client whose
// process is the window's; the window's element is its frame whose extents
// equal the window's rectangle; its elements are the frame's showing
// descendants, depth first: a subtree that is not showing (a closed menu,
// a page behind a tab) is not gone into, so the limit goes to what the
// person sees. Mapping onto the program's notions: the runtime id is the
// numbers of the object's path, the control type comes from its role
// (atspi_roles.hpp), password means the password-text role (whose text is
// never asked for), offscreen the lack of the showing state, enabled both
// the enabled and the sensitive states, the value the text of an editable
// text or the current value of a value object.
//
// Reads take few round trips: the descendants and the focused element are
// one Collection match each, answered inside the application (a toolkit
// without Collection is walked child list by child list); which elements
// are enabled, editable texts or values, three more matches; each
// element's role, name and extents, then the texts, batches of calls sent
// together (atspi_bus_calls.hpp); elements asked for by id, one batch of
// their own; the element at a point is the toolkit's own hit test, level
// by level, with what the walk back up reads of the expected element asked
// on the way down.
//
// Kept between calls, and what ends each: a bus client's process id, for
// as long as the connection to the bus lasts (a client's unique name is
// never given to another); the frame last found, with its process and
// rectangle, until a call asks for another process or rectangle, or the
// frame no longer answers with exactly that rectangle, when it is looked
// up afresh; with the frame, the object path of each element its last tree
// read listed, by runtime id, until the next tree read or the frame's
// lookup (a path names one object for as long as it lives). Nothing read
// of an element is kept: every tree, element, focus and point read asks
// the application again, and an element asked for by id that the last
// tree read did not list is found by reading the tree again. The objects
// the last hit test went down through are kept only as a guess: the next
// hit test asks each of them at once, and an answer counts only where it
// names the next object asked, as going down level by level would.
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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "atspi_bus_calls.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

class AtspiElements {
 public:
  AtspiElements();
  ~AtspiElements();
  AtspiElements(const AtspiElements&) = delete;
  AtspiElements& operator=(const AtspiElements&) = delete;

  // At most `limit` descendants of the frame at `frame` of process `pid`.
  std::expected<ElementList, ElementTreeFailure> element_tree(std::uint32_t pid,
                                                              const ScreenRect& frame,
                                                              std::size_t limit);
  // The elements of the frame at `frame` of process `pid` with these
  // runtime ids, each read whole; nothing for one gone or unreadable.
  std::expected<ElementList, ElementTreeFailure> elements_by_id(
      std::uint32_t pid, const ScreenRect& frame,
      std::span<const std::vector<std::int32_t>> runtime_ids);
  // The showing element of process `pid` in the focused state (the first
  // in the tree's order).
  std::optional<FocusedElement> focused_element(std::uint32_t pid);
  // While a menu of process `pid` is open: its element that keys act on,
  // the selected item of the innermost open menu, or that menu itself
  // while none of its items is selected (the toolkit holds the keyboard
  // and reports no element in the focused state).
  std::optional<FocusedElement> menu_selection(std::uint32_t pid);
  // The deepest element at `point` inside the frame at `frame` of process
  // `pid`, then its parents up to the application, at most `limit` in all.
  // With `popup`, the point lies in a popup of the frame's window at that
  // place (an open menu), over the frame: the element is found among the
  // frame's elements inside it.
  // The walk ends early at the first element whose runtime id is `until`.
  std::optional<PointElementWalk> element_at(std::uint32_t pid, const ScreenRect& frame,
                                             ScreenPoint point, std::size_t limit,
                                             const std::optional<std::vector<std::int32_t>>& until,
                                             std::optional<ScreenRect> popup = std::nullopt);
  // The bus can be reached now (it is connected to, if it was not).
  bool reachable();

 private:
  // The bus, connected on first use and again after it closed.
  GDBusConnection* bus();
  std::optional<std::uint32_t> process_of(BusCalls& calls, const std::string& bus_name);
  // Every bus client of process `pid`.
  std::vector<ObjectRef> applications_of(BusCalls& calls, std::uint32_t pid);
  // One read of the focus: a Collection match of every application of `pid`.
  std::optional<FocusedElement> focused_in(BusCalls& calls, std::uint32_t pid);
  std::optional<ObjectRef> frame_of(BusCalls& calls, std::uint32_t pid, const ScreenRect& rect);
  // The frame of `pid` at `rect` and the answers of the calls `ask` queues
  // for it, sent with the check of a frame found before when there is one;
  // nothing when no frame of `pid` has that rectangle.
  std::optional<std::pair<ObjectRef, std::vector<Variant>>> frame_with(
      BusCalls& calls, std::uint32_t pid, const ScreenRect& rect,
      const std::function<void(const ObjectRef&)>& ask);
  // At most `limit` showing descendants of the frame found last, read whole:
  // `objects` as a match listed them, or found by a walk when they are none.
  std::expected<ElementList, ElementTreeFailure> tree_below(
      BusCalls& calls, const ObjectRef& root, std::optional<std::vector<ObjectRef>> objects,
      std::size_t limit);

  struct CachedFrame {
    std::uint32_t pid;
    ScreenRect rect;
    ObjectRef object;
    // The objects its last tree read listed, by runtime id.
    std::map<std::vector<std::int32_t>, ObjectRef> objects{};
  };

  std::mutex mutex_;
  GMainContext* context_;  // where the answers of this reader's calls arrive
  GDBusConnection* bus_ = nullptr;
  std::unordered_map<std::string, std::uint32_t> processes_;  // bus client → process id
  std::optional<CachedFrame> frame_;
  // The objects the last hit test went down through, from where it began:
  // a guess of the next one's way, whose levels are then asked together.
  std::vector<ObjectRef> last_way_;
};

// The runtime id of an object path: its segments that are decimal numbers.
RuntimeIdRead runtime_id_of_path(const char* path);

}  // namespace corvane::platform::linux_desktop
