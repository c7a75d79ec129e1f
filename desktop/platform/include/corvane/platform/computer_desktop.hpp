#pragma once
// The desktop as computer control sees it: the input desktop, the top-level
// windows and their processes, the program's own process, the foreground
// window and the window under a point, a window's picture, its element tree
// and the focused element, a watch on the person's keyboard and mouse, and
// the status overlay.
//
// Threads: every query may be called from any thread (command tasks, the
// worker, the input watch's thread); the layer serialises them or gives
// each caller a connection of its own. The overlay belongs to the UI
// thread: it is created there and all of its calls and handlers run there.
// Queries about a window that has vanished answer "nothing"; none of them
// throws or blocks on the person.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/platform/images.hpp"

namespace corvane::platform {

// An opaque window handle of the window system; 0 is no window.
using NativeWindow = std::uint64_t;

struct ScreenPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Physical screen pixels; right and bottom are exclusive.
struct ScreenRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

// What can be read of one top-level window at one moment.
struct WindowFacts {
  bool visible = false;
  bool minimized = false;
  std::string class_name{};            // empty when it cannot be read
  std::optional<std::uint32_t> pid{};  // none when the window system cannot say
  std::optional<ScreenRect> rect{};    // none when it cannot be read
};

// A whole window's picture: `height` rows top to bottom of `width` pixels
// of four bytes each (blue, green, red, then a byte that means nothing).
struct WindowCapture {
  std::vector<std::uint8_t> pixels{};  // width × height × 4 bytes; rows not read are zero
  std::uint32_t rows_read = 0;         // rows the window system gave
  bool rendered = false;               // false: the window could not be drawn into the picture
};

enum class CaptureFailure {
  cannot_prepare,  // no room for the picture could be made
  cannot_read,     // the window system's pictures cannot be reached
};

// Why an element's runtime id is not there.
enum class RuntimeIdFailure {
  unreadable,  // the read itself failed
  missing,     // the element has none
  invalid,     // what came back is no list of signed 32-bit numbers
};

// An element's runtime id: a list of signed 32-bit numbers that names it
// while it exists.
using RuntimeIdRead = std::expected<std::vector<std::int32_t>, RuntimeIdFailure>;

// What was read of one element; every read can fail alone (nothing).
struct ElementFacts {
  RuntimeIdRead runtime_id = std::unexpected(RuntimeIdFailure::unreadable);
  std::optional<bool> password{};
  std::optional<bool> offscreen{};
  std::optional<ScreenRect> rect{};            // bounding rectangle on the screen
  std::optional<std::string> name{};           // UTF-8 as the application gave it
  std::optional<std::int32_t> control_type{};  // the control type id; none when it has none
  std::optional<std::string> value{};          // none: it has no value, or it cannot be read
  std::optional<bool> enabled{};
};

// A window's descendants in the order the layer walks them; nothing for an
// element that cannot be read at all.
using ElementList = std::vector<std::optional<ElementFacts>>;

enum class ElementTreeFailure {
  root_unreadable,       // the window's own element cannot be had
  descendants_unlisted,  // its descendants cannot be listed
};

// The element that has the keyboard focus.
struct FocusedElement {
  std::optional<std::uint32_t> pid{};
  std::optional<bool> password{};
  RuntimeIdRead runtime_id = std::unexpected(RuntimeIdFailure::unreadable);
};

// The rectangle that spans every monitor, in physical pixels.
struct VirtualScreen {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
};

// One element met at a point or on the way from it to the top of its tree;
// every read can fail alone (nothing).
struct PointElement {
  std::optional<std::uint32_t> pid{};
  std::optional<bool> password{};
  std::optional<bool> enabled{};
  RuntimeIdRead runtime_id = std::unexpected(RuntimeIdFailure::unreadable);
};

// The element at a point first, then its parents in turn up to the top of
// the tree; nothing for a parent that cannot be read, which ends the walk.
using PointElementWalk = std::vector<std::optional<PointElement>>;

// One mouse or keyboard event to inject. Flags and virtual keys are the
// values below; every event carries `mark`.
struct InjectedInput {
  enum class Kind { mouse, keyboard };
  Kind kind = Kind::mouse;
  std::int32_t x = 0, y = 0;      // mouse: absolute 0..65,535 with `mouse_absolute`
  std::int32_t wheel = 0;         // mouse: wheel amount, 120 a notch
  std::uint32_t mouse_flags = 0;  // mouse_*
  std::uint16_t virtual_key = 0;  // keyboard: 0 with `key_unicode`
  std::uint16_t scan_code = 0;    // keyboard: the UTF-16 unit with `key_unicode`
  std::uint32_t key_flags = 0;    // key_*
  std::uint32_t mark = 0;
  bool operator==(const InjectedInput&) const = default;
};

inline constexpr std::uint32_t mouse_move = 0x0001;
inline constexpr std::uint32_t mouse_left_down = 0x0002;
inline constexpr std::uint32_t mouse_left_up = 0x0004;
inline constexpr std::uint32_t mouse_wheel = 0x0800;
inline constexpr std::uint32_t mouse_hwheel = 0x1000;
inline constexpr std::uint32_t mouse_virtual_desk = 0x4000;
inline constexpr std::uint32_t mouse_absolute = 0x8000;
inline constexpr std::uint32_t key_up = 0x0002;
inline constexpr std::uint32_t key_unicode = 0x0004;

// How far the program may look into another process.
enum class ProcessAccess {
  unavailable,  // it cannot be queried at all
  elevated,     // it runs above the normal user's level
  ordinary,     // it runs at most at the normal user's level
};

// One real keyboard or mouse event, as the watch saw it.
struct InputEvent {
  enum class Kind { keyboard, mouse };
  Kind kind = Kind::keyboard;
  bool plain_move = false;  // a mouse move with no button or wheel
  ScreenPoint point{};      // where the pointer was
  bool marked = false;      // sent by the program's own injection device
};

// Watches input while it exists; destroying it stops the watch and waits
// for its thread, so it is never destroyed from its own handlers.
class InputWatch {
 public:
  virtual ~InputWatch() = default;
};

struct InputWatchHandlers {
  // Every event, on the watch's own thread; it only observes, so the event
  // has reached the desktop whatever the handler does. Must return quickly.
  std::function<void(const InputEvent&)> event;
  // The watch can no longer see input (its display connection is gone); on
  // the watch's thread, once, and no event follows.
  std::function<void()> lost;
};

// One translation of a program's description, as the program stores it.
struct ProgramDescription {
  std::string language;  // in the form `ui_language` answers; "" when it names none
  std::string text;      // as stored, not yet checked (UTF-8 expected)
  bool operator==(const ProgramDescription&) const = default;
};

// A program's icon: rows top to bottom of straight RGBA pixels.
using ProgramIcon = Image;

// What the overlay window reports, on the UI thread.
struct OverlayHandlers {
  std::function<void(int command_id)> command;  // a button was pressed
  std::function<void()> close_requested;        // the window stays
  std::function<void()> tick;                   // the period of `start_tick`
  std::function<void()> destroyed;              // the window is gone with its loop
};

// A small always-on-top window that never takes the focus. UI thread only.
class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;
  // The window and, for `children`, any window inside it (0 when none).
  virtual NativeWindow handle() const = 0;
  // Routes the window's messages to `handlers`; until then it only draws.
  virtual Result<void> set_handlers(OverlayHandlers handlers) = 0;
  // A push button at `rect` (relative to the window) reporting `command_id`.
  virtual Result<void> add_button(const ScreenRect& rect, const std::string& text,
                                  int command_id) = 0;
  virtual Result<void> start_tick(std::chrono::milliseconds period) = 0;
  virtual void show_without_activation() = 0;
  virtual void hide() = 0;
  virtual void set_text(const std::string& text) = 0;
};

class ComputerDesktop {
 public:
  virtual ~ComputerDesktop() = default;

  // The name of the desktop that receives input now, or nothing when it
  // cannot be read. The person's ordinary desktop is named "Default".
  virtual std::optional<std::string> input_desktop_name() = 0;
  // Whether the program itself runs above the normal user's level.
  virtual bool own_process_elevated() = 0;
  virtual std::uint32_t own_process_id() = 0;
  // Nothing when it cannot be read.
  virtual std::optional<std::string> own_executable_path() = 0;

  // The top-level application windows, front to back; fails when the
  // window system cannot be asked.
  virtual Result<std::vector<NativeWindow>> top_level_windows() = 0;
  // Nothing when the window is gone.
  virtual std::optional<WindowFacts> window_facts(NativeWindow window) = 0;
  virtual ProcessAccess process_access(std::uint32_t pid) = 0;
  // The full path of the process's executable; nothing when it cannot be read.
  virtual std::optional<std::string> image_path(std::uint32_t pid) = 0;

  // Facts of a program, by the path of its executable as `image_path` gave
  // it. Whether that path lies on a local file system: false for a network
  // one, a relative path, or when it cannot be told. Reads no file.
  virtual bool on_local_file_system(const std::string& path) = 0;
  // The program's descriptions in their stored order (none when it has
  // none). Reads the program's files: call only for a local path.
  virtual std::vector<ProgramDescription> program_descriptions(const std::string& path) = 0;
  // The language the person's user interface is in.
  virtual std::string ui_language() = 0;
  // The program's first large icon at the size it has; nothing when it has
  // none or it cannot be read. Reads the program's files: local paths only.
  virtual std::optional<ProgramIcon> program_icon(const std::string& path) = 0;

  // The window that receives the keyboard (0 when none).
  virtual NativeWindow foreground_window() = 0;
  // The deepest window under the point (0 when none).
  virtual NativeWindow window_at(ScreenPoint point) = 0;
  // The top-level window that holds `window` (itself when it is one; 0 when gone).
  virtual NativeWindow root_ancestor(NativeWindow window) = 0;
  // The process that owns a window of any level; nothing when unknown.
  virtual std::optional<std::uint32_t> window_process(NativeWindow window) = 0;
  // Asks for `window` to become the foreground window; whether it did,
  // `foreground_window` tells.
  virtual void make_foreground(NativeWindow window) = 0;
  // Keys sent after this reach `window` alone, wherever the pointer is.
  // False, and nothing is directed, unless `window` is the one that
  // receives the keyboard now.
  virtual bool direct_keys_to(NativeWindow window) = 0;

  // The whole window as it is drawn now, `width` × `height` pixels from its
  // top-left corner (a window that is smaller now gives fewer rows).
  virtual std::expected<WindowCapture, CaptureFailure> capture_window(NativeWindow window,
                                                                      std::uint32_t width,
                                                                      std::uint32_t height) = 0;
  // Reaches what reads element trees (on Linux the accessibility bus); the
  // failure when it cannot be reached.
  virtual Result<void> connect_element_reader() = 0;
  // The window's descendants, at most `limit` of them.
  virtual std::expected<ElementList, ElementTreeFailure> element_tree(NativeWindow window,
                                                                      std::size_t limit) = 0;
  // Of the window's elements, the ones with these runtime ids, each read
  // afresh with the facts `element_tree` reads (for one that is no longer
  // showing, its offscreen flag set), in the order asked; nothing for one
  // that is gone or cannot be read. Fails as `element_tree` does when the
  // window's own element cannot be had.
  virtual std::expected<ElementList, ElementTreeFailure> elements_by_id(
      NativeWindow window, std::span<const std::vector<std::int32_t>> runtime_ids) = 0;
  // The focused element of the application that owns `window`; nothing when
  // none has the focus or it cannot be found.
  virtual std::optional<FocusedElement> focused_element(NativeWindow window) = 0;

  // The virtual screen; nothing when it cannot be read.
  virtual std::optional<VirtualScreen> virtual_screen() = 0;
  // Where the cursor the program moves is; nothing when it cannot be read.
  virtual std::optional<ScreenPoint> cursor_position() = 0;
  // The element at the point and at most `limit` − 1 of its parents, the
  // walk ending early at the first element whose runtime id is `until`;
  // nothing when the lookup fails or no element is there.
  virtual std::optional<PointElementWalk> element_at(
      ScreenPoint point, std::size_t limit,
      const std::optional<std::vector<std::int32_t>>& until) = 0;
  // Hands the events to the system in order; how many it accepted (the
  // first ones). Never blocks on the person.
  virtual std::size_t send_input(std::span<const InjectedInput> events) = 0;

  // Starts watching every real keyboard and mouse event.
  virtual Result<std::unique_ptr<InputWatch>> watch_input(InputWatchHandlers handlers) = 0;

  // Creates the overlay, hidden, at `rect` with `text`. UI thread.
  virtual Result<std::unique_ptr<OverlayWindow>> create_overlay(const ScreenRect& rect,
                                                                const std::string& text) = 0;
};

}  // namespace corvane::platform
