#pragma once
// A scriptable desktop for computer control: the test lists windows and
// processes, names the input desktop, places windows under points, scripts
// each window's picture, element tree and focused element, holds the
// foreground where it is, pushes input events (marked or not), drives the
// overlay's ticks and buttons, and records the input it is handed.
// Program facts are scripted per path, and the fake records which
// programs' files were read.
// Failures by operation name: "top_level_windows", "watch_input",
// "create_overlay", "set_handlers", "add_button", "start_tick". Scripting and queries may come from any
// thread; the overlay's own calls from the test thread that plays the UI
// thread.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/computer_desktop.hpp"
#include "corvane/platform/fake/failures.hpp"

namespace corvane::platform::fake {

class FakeComputerDesktop;

// The overlay as the fake keeps it: what the program made of it, and the
// person's hand on it.
class FakeOverlayWindow final : public OverlayWindow {
 public:
  FakeOverlayWindow(FakeComputerDesktop& desktop, NativeWindow handle, ScreenRect rect,
                    std::string text);
  ~FakeOverlayWindow() override;

  NativeWindow handle() const override { return handle_; }
  Result<void> set_handlers(OverlayHandlers handlers) override;
  Result<void> add_button(const ScreenRect& rect, const std::string& text, int command_id) override;
  Result<void> start_tick(std::chrono::milliseconds period) override;
  void show_without_activation() override;
  void hide() override;
  void set_text(const std::string& text) override;

  struct Button {
    ScreenRect rect;
    std::string text;
    int command_id = 0;
  };
  // The person's side, each delivered as the window system would.
  void tick();
  void press(int command_id);
  void request_close();
  void destroy();

  const ScreenRect& rect() const { return rect_; }
  const std::string& text() const { return text_; }
  bool shown() const { return shown_; }
  // Every show was without activation; the window was never given the focus.
  std::size_t times_shown() const { return times_shown_; }
  const std::vector<Button>& buttons() const { return buttons_; }
  std::optional<std::chrono::milliseconds> tick_period() const { return period_; }

 private:
  FakeComputerDesktop& desktop_;
  NativeWindow handle_;
  ScreenRect rect_;
  std::string text_;
  bool shown_ = false;
  std::size_t times_shown_ = 0;
  OverlayHandlers handlers_;
  std::vector<Button> buttons_;
  std::optional<std::chrono::milliseconds> period_;
};

class FakeComputerDesktop final : public ComputerDesktop {
 public:
  struct Window {
    NativeWindow handle = 0;
    WindowFacts facts{};
    NativeWindow parent = 0;  // 0 for a top-level window
  };
  struct Process {
    ProcessAccess access = ProcessAccess::ordinary;
    std::optional<std::string> image_path{};
  };

  // What the fake knows of a program, by its path.
  struct Program {
    bool local = true;
    std::vector<ProgramDescription> descriptions{};
    std::optional<ProgramIcon> icon{};
  };

  // Scripting.
  // A path never set is local, with no description and no icon.
  void set_program(const std::string& path, Program program);
  // "0409" until set.
  void set_ui_language(std::string language);
  // Every path whose files were read (descriptions or icon), in order.
  std::vector<std::string> program_reads() const;
  void set_input_desktop(std::optional<std::string> name);
  void set_elevated(bool elevated);
  void set_own_process(std::uint32_t pid, std::optional<std::string> executable);
  // Top-level windows are listed in the order they were added (front first).
  void add_window(Window window);
  // What a window already added shows from now on (moved, hidden, ...).
  void change_window(NativeWindow handle, WindowFacts facts);
  // A window that is listed but gone by the time it is read.
  void add_vanished_window(NativeWindow handle);
  void set_process(std::uint32_t pid, Process process);
  void set_foreground(NativeWindow window);
  void place_at(ScreenPoint point, NativeWindow window);
  // Without a script a window's picture is mid-grey, fully drawn.
  void set_picture(NativeWindow window, std::expected<WindowCapture, CaptureFailure> picture);
  // Runs `happening` inside every call of `operation` ("make_foreground",
  // "capture_window", "element_tree", "elements_by_id", "focused_element",
  // "cursor_position", "element_at", "direct_keys_to", "send_input"), before it answers and without the fake's
  // lock: what changes on the desktop meanwhile.
  void during(const std::string& operation, std::function<void()> happening);
  // Without a script a window's root cannot be read; a read gives at most
  // its `limit` first elements, a read by id those of its first 250 that
  // have the ids asked.
  void set_element_tree(NativeWindow window, std::expected<ElementList, ElementTreeFailure> tree);
  // The focused element the window's application reports (none by default).
  void set_focused(NativeWindow window, std::optional<FocusedElement> focused);
  void set_virtual_screen(std::optional<VirtualScreen> screen);
  // Where the cursor is; `send_input` moves it to absolute moves unless held.
  void set_cursor(std::optional<ScreenPoint> cursor);
  void hold_cursor(bool held);
  // The walk `element_at` answers for a point (nothing elsewhere).
  void set_element_at(ScreenPoint point, std::optional<PointElementWalk> walk);
  // The next `send_input` calls accept only the first n events each, in order;
  // later calls accept all.
  void accept_only(std::vector<std::size_t> counts);
  // Every `send_input` call, as given.
  std::vector<std::vector<InjectedInput>> sent_inputs() const;
  // While held, `make_foreground` leaves the foreground window as it is.
  void hold_foreground(bool held);
  // Every window `make_foreground` was asked for, in order.
  std::vector<NativeWindow> foreground_requests() const;
  // Delivers one event as the watch's thread would (on the caller's thread).
  void push_input(const InputEvent& event);
  void lose_input_watch();
  bool watching() const;
  // The overlay the program made last; null before, or once it is destroyed.
  FakeOverlayWindow* overlay();
  Failures failures;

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
  // True while `window` is the foreground window.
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

 private:
  friend class FakeOverlayWindow;
  class Watch;
  const Window* find(NativeWindow handle) const;
  void happen(const std::string& operation);

  mutable std::mutex mutex_;
  std::optional<std::string> desktop_name_ = "Default";
  bool elevated_ = false;
  std::uint32_t own_pid_ = 4242;
  std::optional<std::string> own_executable_ = "C:\\Program Files\\Pelicorn\\corvane.exe";
  std::vector<NativeWindow> listed_;
  std::map<NativeWindow, Window> windows_;
  std::map<std::uint32_t, Process> processes_;
  std::map<std::string, Program> programs_;
  std::string ui_language_ = "0409";
  std::vector<std::string> program_reads_;
  NativeWindow foreground_ = 0;
  bool foreground_held_ = false;
  std::vector<NativeWindow> foreground_requests_;
  std::map<NativeWindow, std::expected<WindowCapture, CaptureFailure>> pictures_;
  std::map<std::string, std::function<void()>> happenings_;
  std::map<NativeWindow, std::expected<ElementList, ElementTreeFailure>> trees_;
  std::map<NativeWindow, std::optional<FocusedElement>> focused_;
  std::map<std::pair<std::int32_t, std::int32_t>, NativeWindow> placed_;
  std::optional<VirtualScreen> screen_ = VirtualScreen{0, 0, 1920, 1080};
  std::optional<ScreenPoint> cursor_ = ScreenPoint{};
  bool cursor_held_ = false;
  std::map<std::pair<std::int32_t, std::int32_t>, std::optional<PointElementWalk>> at_points_;
  std::deque<std::size_t> accept_counts_;
  std::vector<std::vector<InjectedInput>> sent_;
  InputWatchHandlers* watch_ = nullptr;
  FakeOverlayWindow* overlay_ = nullptr;
  NativeWindow next_overlay_handle_ = 0x7000;
};

}  // namespace corvane::platform::fake
