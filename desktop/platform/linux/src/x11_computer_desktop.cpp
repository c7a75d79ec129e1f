#include "corvane/platform/linux/x11_computer_desktop.hpp"

#include <X11/extensions/XInput2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "atspi_elements.hpp"
#include "gtk_overlay.hpp"
#include "session_lock.hpp"
#include "x11_capture.hpp"
#include "x11_input_injection.hpp"
#include "x11_input_master.hpp"
#include "x11_spare_keys.hpp"
#include "x11_window_reads.hpp"
#include "x11_window_relations.hpp"
#include "x_error_trap.hpp"
#include "xdg_program_facts.hpp"
#include "xi2_input_watch.hpp"

namespace corvane::platform::linux_desktop {

namespace {

// The longest executable path read; a longer one counts as unreadable.
constexpr std::size_t image_path_buffer = 32'768;

// The path of a process's executable. Once the file was removed or replaced
// (an upgrade while the program runs) the kernel adds " (deleted)": the
// program is still the one that path named.
std::optional<std::string> executable_of(const std::string& process) {
  std::vector<char> buffer(image_path_buffer, '\0');
  const std::string link = process + "/exe";
  const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  constexpr std::string_view removed = " (deleted)";
  if (path.ends_with(removed)) path.resize(path.size() - removed.size());
  return path;
}

}  // namespace

X11ComputerDesktop::X11ComputerDesktop()
    : connection_(std::make_unique<Connection>()),
      elements_(std::make_unique<AtspiElements>()),
      spare_keys_(std::make_unique<SpareKeys>()),
      session_lock_(std::make_unique<SessionLock>()) {
  auto& x = *connection_;
  x.display = XOpenDisplay(nullptr);
  if (!x.display) return;
  trap_errors_of(x.display);
  x.root = DefaultRootWindow(x.display);
  keep_window_contents(x.display);
  x.capture_memory = std::make_unique<CaptureMemory>(x.display);
  x.wm_state = XInternAtom(x.display, "WM_STATE", False);
  x.net_wm_pid = XInternAtom(x.display, "_NET_WM_PID", False);
  x.net_active_window = XInternAtom(x.display, "_NET_ACTIVE_WINDOW", False);
  x.net_wm_state = XInternAtom(x.display, "_NET_WM_STATE", False);
  x.net_wm_state_hidden = XInternAtom(x.display, "_NET_WM_STATE_HIDDEN", False);
  x.net_wm_window_type = XInternAtom(x.display, "_NET_WM_WINDOW_TYPE", False);
  x.type_desktop = XInternAtom(x.display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  x.type_dock = XInternAtom(x.display, "_NET_WM_WINDOW_TYPE_DOCK", False);
  for (const char* name : {"_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                           "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_COMBO"})
    x.menu_types.push_back(XInternAtom(x.display, name, False));
}

InjectionDevices X11ComputerDesktop::injection_devices() {
  std::lock_guard lock(mutex_);
  // Added on first use, after start-up has settled which copy of the program runs.
  if (!devices_ && connection_->display) devices_ = add_input_master(connection_->display);
  return devices_.value_or(InjectionDevices{});
}

X11ComputerDesktop::~X11ComputerDesktop() {
  auto& x = *connection_;
  // After a lost connection Xlib may not touch it again; the memory goes with the process.
  if (!x.display || connection_lost(x.display)) return;
  spare_keys_->give_back(x.display);
  if (devices_ && devices_->master_pointer != 0) remove_master(x.display, devices_->master_pointer);
  stop_trapping(x.display);
  XCloseDisplay(x.display);
}

std::optional<std::string> X11ComputerDesktop::input_desktop_name() {
  {
    std::lock_guard lock(mutex_);
    if (!connection_->display || connection_lost(connection_->display)) return std::nullopt;
  }
  // A service that cannot be asked leaves the desktop as it is.
  return session_lock_->locked().value_or(false) ? "Locked" : "Default";
}

bool X11ComputerDesktop::own_process_elevated() {
  return geteuid() != getuid();
}

std::uint32_t X11ComputerDesktop::own_process_id() {
  return static_cast<std::uint32_t>(getpid());
}

std::optional<std::string> X11ComputerDesktop::own_executable_path() {
  return executable_of("/proc/self");
}

Result<std::vector<NativeWindow>> X11ComputerDesktop::top_level_windows() {
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display) return corvane::fail("no display");
  // A lost server has no windows to offer.
  auto windows = application_windows(x);
  if (!windows) return std::vector<NativeWindow>{};
  return std::vector<NativeWindow>(windows->begin(), windows->end());
}

std::optional<WindowFacts> X11ComputerDesktop::window_facts(NativeWindow window) {
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display || window == 0) return std::nullopt;
  return read_window_facts(x, static_cast<Window>(window));
}

ProcessAccess X11ComputerDesktop::process_access(std::uint32_t pid) {
  struct stat entry {};
  if (stat(("/proc/" + std::to_string(pid)).c_str(), &entry) != 0)
    return ProcessAccess::unavailable;
  return entry.st_uid == getuid() ? ProcessAccess::ordinary : ProcessAccess::elevated;
}

std::optional<std::string> X11ComputerDesktop::image_path(std::uint32_t pid) {
  return executable_of("/proc/" + std::to_string(pid));
}

bool X11ComputerDesktop::on_local_file_system(const std::string& path) {
  return linux_desktop::on_local_file_system(path);
}

std::vector<ProgramDescription> X11ComputerDesktop::program_descriptions(const std::string& path) {
  return linux_desktop::program_descriptions(path);
}

std::string X11ComputerDesktop::ui_language() {
  return linux_desktop::ui_language();
}

std::optional<ProgramIcon> X11ComputerDesktop::program_icon(const std::string& path) {
  return linux_desktop::program_icon(path);
}

NativeWindow X11ComputerDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  if (!connection_->display) return 0;
  return keyboard_window(*connection_);
}

bool X11ComputerDesktop::direct_keys_to(NativeWindow window) {
  const InjectionDevices devices = injection_devices();
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display || devices.master_keyboard == 0 || window == 0) return false;
  // The person's keyboard must be on the window; the program's own keyboard
  // is then focused on the same window, so that its keys reach that window
  // and nothing else, whatever lies under the program's pointer. The
  // toolkit hands keys that reach a window with an open menu of its own to
  // that menu.
  const auto target = static_cast<Window>(window);
  if (!keys_reach(x, target)) return false;
  if (XISetFocus(x.display, devices.master_keyboard, target, CurrentTime) != Success ||
      failed_since_last(x.display))
    return false;
  Window focused = 0;
  return XIGetFocus(x.display, devices.master_keyboard, &focused) == Success &&
         !failed_by_answer(x.display) && focused == target;
}

NativeWindow X11ComputerDesktop::window_at(ScreenPoint point) {
  std::lock_guard lock(mutex_);
  if (!connection_->display) return 0;
  return deepest_window_at(*connection_, point);
}

NativeWindow X11ComputerDesktop::root_ancestor(NativeWindow window) {
  std::lock_guard lock(mutex_);
  if (!connection_->display) return 0;
  return top_client_of(*connection_, static_cast<Window>(window));
}

std::optional<std::uint32_t> X11ComputerDesktop::window_process(NativeWindow window) {
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display || window == 0) return std::nullopt;
  // The client part of an id outlives its window: only a window that is there has an owner.
  const auto facts = read_window_facts(x, static_cast<Window>(window));
  return facts ? facts->pid : std::nullopt;
}

void X11ComputerDesktop::make_foreground(NativeWindow window) {
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display || window == 0) return;
  const Window id = static_cast<Window>(window);
  // Its own popups (an open menu) stay in front of it, in their order. A
  // window already in front is not restacked: that sends crossing events
  // to the pointers over its open menu, and the menu selects the item under
  // the pointer again, undoing the keys that moved its selection.
  const PopupsOver over = popups_over(x, id);
  if (!over.only_popups_over) {
    XRaiseWindow(x.display, id);
    for (const Window popup : over.popups) XRaiseWindow(x.display, popup);
  }
  XSetInputFocus(x.display, id, RevertToParent, CurrentTime);
  // A window manager decides the focus itself; this asks it to. Without
  // one, nobody listens.
  XEvent activate{};
  activate.xclient.type = ClientMessage;
  activate.xclient.window = id;
  activate.xclient.message_type = x.net_active_window;
  activate.xclient.format = 32;
  activate.xclient.data.l[0] = 2;  // asked for by a tool acting for the person
  activate.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.display, x.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
             &activate);
  (void)failed_since_last(x.display);
}

std::expected<WindowCapture, CaptureFailure> X11ComputerDesktop::capture_window(
    NativeWindow window, std::uint32_t width, std::uint32_t height) {
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display) return std::unexpected(CaptureFailure::cannot_read);
  return capture_x11_window(x.display, *x.capture_memory, static_cast<Window>(window), width,
                            height);
}

std::expected<ElementList, ElementTreeFailure> X11ComputerDesktop::element_tree(NativeWindow window,
                                                                                std::size_t limit) {
  const auto facts = window_facts(window);
  if (!facts || !facts->pid || !facts->rect || *facts->pid == own_process_id())
    return std::unexpected(ElementTreeFailure::root_unreadable);
  return elements_->element_tree(*facts->pid, *facts->rect, limit);
}

std::expected<ElementList, ElementTreeFailure> X11ComputerDesktop::elements_by_id(
    NativeWindow window, std::span<const std::vector<std::int32_t>> runtime_ids) {
  const auto facts = window_facts(window);
  if (!facts || !facts->pid || !facts->rect || *facts->pid == own_process_id())
    return std::unexpected(ElementTreeFailure::root_unreadable);
  return elements_->elements_by_id(*facts->pid, *facts->rect, runtime_ids);
}

Result<void> X11ComputerDesktop::connect_element_reader() {
  if (elements_->reachable()) return {};
  return corvane::fail("the accessibility bus cannot be reached");
}

std::optional<FocusedElement> X11ComputerDesktop::focused_element(NativeWindow window) {
  const auto pid = window_process(window);
  // The program's own process answers on the UI thread, which may be the caller.
  if (!pid || *pid == own_process_id()) return std::nullopt;
  if (own_menu_open(window)) return elements_->menu_selection(*pid);
  return elements_->focused_element(*pid);
}

bool X11ComputerDesktop::own_menu_open(NativeWindow window) {
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display) return false;
  const OpenMenu menu = open_menu(x);
  return menu.menu != 0 && menu.owner == static_cast<Window>(window);
}

std::optional<VirtualScreen> X11ComputerDesktop::virtual_screen() {
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display) return std::nullopt;
  const int screen = DefaultScreen(x.display);
  return VirtualScreen{0, 0, DisplayWidth(x.display, screen), DisplayHeight(x.display, screen)};
}

std::optional<ScreenPoint> X11ComputerDesktop::cursor_position() {
  const InjectionDevices devices = injection_devices();
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display || devices.master_pointer == 0) return std::nullopt;
  // The cursor the program moves is its own master's.
  Window root = 0, child = 0;
  double root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  XIButtonState buttons{};
  XIModifierState modifiers{};
  XIGroupState group{};
  const Bool found = XIQueryPointer(x.display, devices.master_pointer, x.root, &root, &child,
                                    &root_x, &root_y, &win_x, &win_y, &buttons, &modifiers, &group);
  if (buttons.mask) XFree(buttons.mask);
  if (failed_by_answer(x.display) || !found) return std::nullopt;
  return ScreenPoint{static_cast<std::int32_t>(root_x), static_cast<std::int32_t>(root_y)};
}

std::optional<PointElementWalk> X11ComputerDesktop::element_at(
    ScreenPoint point, std::size_t limit, const std::optional<std::vector<std::int32_t>>& until) {
  const PointWindow under = window_under(point);
  const auto facts = under.client ? window_facts(under.client) : std::nullopt;
  // The program's own process answers on the UI thread, which may be the caller.
  if (!facts || !facts->pid || !facts->rect || *facts->pid == own_process_id()) return std::nullopt;
  return elements_->element_at(*facts->pid, *facts->rect, point, limit, until, under.popup);
}

X11ComputerDesktop::PointWindow X11ComputerDesktop::window_under(ScreenPoint point) {
  std::lock_guard lock(mutex_);
  auto& x = *connection_;
  if (!x.display) return {};
  const Window current = top_level_of(x, deepest_window_at(x, point));
  if (current == 0) return {};
  const auto counted = counted_window(x, current);
  if (!counted) return {};
  if (!counted->opened_from) return {counted->window, std::nullopt};
  XWindowAttributes attributes{};
  int left = 0, top = 0;
  Window child = 0;
  if (!XGetWindowAttributes(x.display, current, &attributes) ||
      !XTranslateCoordinates(x.display, current, x.root, 0, 0, &left, &top, &child) ||
      failed_by_answer(x.display))
    return {};
  return {counted->window, ScreenRect{left, top, left + attributes.width, top + attributes.height}};
}

std::size_t X11ComputerDesktop::send_input(std::span<const InjectedInput> events) {
  const InjectionDevices devices = injection_devices();
  const auto screen = virtual_screen();
  if (!screen) return 0;
  std::lock_guard lock(mutex_);
  return inject_events(connection_->display, devices, *screen, *spare_keys_, events);
}

Result<std::unique_ptr<InputWatch>> X11ComputerDesktop::watch_input(InputWatchHandlers handlers) {
  return start_xi2_watch(injection_devices(), std::move(handlers));
}

Result<std::unique_ptr<OverlayWindow>> X11ComputerDesktop::create_overlay(const ScreenRect& rect,
                                                                          const std::string& text) {
  return make_gtk_overlay(rect, text);
}

}  // namespace corvane::platform::linux_desktop
