#pragma once
// Computer control's desktop on X11.
//
// Windows are the top-level client windows, front to back; desktop, dock
// and override-redirect windows are not application windows. A window's
// process comes from the X-Resource client id (else `_NET_WM_PID`), its
// class from `WM_CLASS`, the foreground window is the input focus (the
// window under the pointer while the focus follows it). A process runs
// "above the normal level" when another user owns it and "cannot be
// queried" when its /proc entry cannot be read; the program is elevated
// when its effective user is not its real one. The input desktop is
// "Default" while the display answers and the session is not locked
// (session_lock); a privilege prompt is a window of its own, which the
// foreground checks refuse.
//
// Injected input is told apart by its device: the program adds an XInput2
// master device of its own, whose XTEST slaves carry its input; the
// input watch reports an event as marked when one of them was its source.
// That master's keyboard has a focus of its own: None, until keys are
// directed to the window that holds the person's keyboard (the core focus),
// so its keys never follow its pointer into another window. While a menu
// is open (a popup of a menu's or a combo box list's window type) its
// toolkit holds the person's keyboard: keys are directed only when that
// menu is a popup of the window, whose toolkit hands them to the menu,
// and the focused element is then the menu's selected item.
//
// A window is brought to the front by raising it and giving it the input
// focus (and asking a window manager with `_NET_ACTIVE_WINDOW`); its
// picture is read from the window's own contents (x11_capture); its
// elements and the focused element come from the accessibility bus
// (atspi_elements). The
// program's own windows have no element tree here. What the catalogue
// learns of a program (names, icon, whether its file system is local)
// comes from the desktop entry that launches it (xdg_program_facts).
//
// Queries share one display connection of their own, one caller at a time;
// element reads have their own bus connection and lock, so a slow
// application holds up no window query; the watch has another connection
// on its thread; the overlay is a GTK window of the UI thread.

#include <memory>
#include <mutex>
#include <optional>

#include "corvane/platform/computer_desktop.hpp"

namespace corvane::platform::linux_desktop {

// XInput2 device ids of the program's own input master; 0 when it could not be added.
class AtspiElements;
class SessionLock;
class SpareKeys;

struct InjectionDevices {
  int master_pointer = 0, master_keyboard = 0;
  int xtest_pointer = 0, xtest_keyboard = 0;
};

class X11ComputerDesktop final : public ComputerDesktop {
 public:
  // Connects to the display of DISPLAY. Without a display every query
  // answers "nothing" and the watch cannot start.
  X11ComputerDesktop();
  ~X11ComputerDesktop() override;  // removes the input master
  X11ComputerDesktop(const X11ComputerDesktop&) = delete;
  X11ComputerDesktop& operator=(const X11ComputerDesktop&) = delete;

  // The program's input master, added on first use (the watch's start),
  // after masters left by copies of the program that are gone are removed.
  InjectionDevices injection_devices();

  std::optional<std::string> input_desktop_name() override;
  bool own_process_elevated() override;
  std::uint32_t own_process_id() override;
  std::optional<std::string> own_executable_path() override;
  Result<std::vector<NativeWindow>> top_level_windows() override;
  std::optional<WindowFacts> window_facts(NativeWindow window) override;
  ProcessAccess process_access(std::uint32_t pid) override;
  std::optional<std::string> image_path(std::uint32_t pid) override;
  bool on_local_file_system(const std::string& path) override;
  std::vector<ProgramDescription> program_descriptions(const std::string& path) override;
  std::string ui_language() override;
  std::optional<ProgramIcon> program_icon(const std::string& path) override;
  NativeWindow foreground_window() override;
  NativeWindow window_at(ScreenPoint point) override;
  NativeWindow root_ancestor(NativeWindow window) override;
  std::optional<std::uint32_t> window_process(NativeWindow window) override;
  void make_foreground(NativeWindow window) override;
  bool direct_keys_to(NativeWindow window) override;
  std::expected<WindowCapture, CaptureFailure> capture_window(NativeWindow window,
                                                              std::uint32_t width,
                                                              std::uint32_t height) override;
  std::expected<ElementList, ElementTreeFailure> element_tree(NativeWindow window,
                                                              std::size_t limit) override;
  std::expected<ElementList, ElementTreeFailure> elements_by_id(
      NativeWindow window, std::span<const std::vector<std::int32_t>> runtime_ids) override;
  std::optional<FocusedElement> focused_element(NativeWindow window) override;
  Result<void> connect_element_reader() override;
  std::optional<VirtualScreen> virtual_screen() override;
  std::optional<ScreenPoint> cursor_position() override;
  std::optional<PointElementWalk> element_at(
      ScreenPoint point, std::size_t limit,
      const std::optional<std::vector<std::int32_t>>& until) override;
  std::size_t send_input(std::span<const InjectedInput> events) override;
  Result<std::unique_ptr<InputWatch>> watch_input(InputWatchHandlers handlers) override;
  Result<std::unique_ptr<OverlayWindow>> create_overlay(const ScreenRect& rect,
                                                        const std::string& text) override;

  struct Connection;  // the queries' display connection (the source file's own)

 private:
  // The client of the top-level window under a point, a popup (an open
  // menu) counted as part of the window it was opened from, with the
  // popup's place then; no client when none or it cannot be read.
  struct PointWindow {
    NativeWindow client = 0;
    std::optional<ScreenRect> popup{};
  };
  PointWindow window_under(ScreenPoint point);
  // Whether the topmost open menu is a popup of `window`: its toolkit then
  // holds the keyboard, and keys act on the menu's selection.
  bool own_menu_open(NativeWindow window);

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  std::optional<InjectionDevices> devices_;
  std::unique_ptr<AtspiElements> elements_;
  std::unique_ptr<SpareKeys> spare_keys_;  // lent for typing, given back on close
  std::unique_ptr<SessionLock> session_lock_;
};

}  // namespace corvane::platform::linux_desktop
