/*
 * Plays a computer desktop from memory: a test scripts windows, processes, pictures, element trees
 * and cursor, and the program's questions are answered from those tables. Desktop-wide state sits
 * behind one mutex that is not recursive, so callbacks are copied under the lock and called after
 * it is released. Operations that call `happen` do so before locking, which lets a test change the
 * desktop just ahead of the answer. Overlay windows and input watches register themselves with the
 * desktop and unregister in their destructors, so the desktop must outlive both.
 */
#include "corvane/platform/fake/computer_desktop.hpp"

#include <algorithm>

namespace corvane::platform::fake {

FakeOverlayWindow::FakeOverlayWindow(FakeComputerDesktop& desktop, NativeWindow handle,
                                     ScreenRect rect, std::string text)
    : desktop_(desktop), handle_(handle), rect_(rect), text_(std::move(text)) {}

// Clears the desktop's overlay pointer only if it still points here: when a newer overlay has been
// created, destroying this older one must not hide the newer from the test. The window entry goes
// too, so later questions about the handle find nothing.
FakeOverlayWindow::~FakeOverlayWindow() {
  std::lock_guard lock(desktop_.mutex_);
  if (desktop_.overlay_ == this) desktop_.overlay_ = nullptr;
  desktop_.windows_.erase(handle_);
}

// The failure check comes first, so an injected failure leaves the earlier handlers in place.
// Success replaces the whole set, not single handlers.
Result<void> FakeOverlayWindow::set_handlers(OverlayHandlers handlers) {
  if (auto checked = desktop_.failures.check("set_handlers"); !checked) return checked;
  handlers_ = std::move(handlers);
  return {};
}

Result<void> FakeOverlayWindow::add_button(const ScreenRect& rect, const std::string& text,
                                           int command_id) {
  if (auto checked = desktop_.failures.check("add_button"); !checked) return checked;
  buttons_.push_back({rect, text, command_id});
  return {};
}

// Starts no timer. The stored period only arms `tick()`, which the test calls for each beat, so
// tests need not wait for real time.
Result<void> FakeOverlayWindow::start_tick(std::chrono::milliseconds period) {
  if (auto checked = desktop_.failures.check("start_tick"); !checked) return checked;
  period_ = period;
  return {};
}

void FakeOverlayWindow::show_without_activation() {
  shown_ = true;
  ++times_shown_;
}

void FakeOverlayWindow::hide() {
  shown_ = false;
}

void FakeOverlayWindow::set_text(const std::string& text) {
  text_ = text;
}

// Does nothing until `start_tick` has succeeded and a tick handler is installed.
void FakeOverlayWindow::tick() {
  if (period_ && handlers_.tick) handlers_.tick();
}

// Acts as a click on a button, so an id that was never added with `add_button` is ignored and does
// not reach the command handler.
void FakeOverlayWindow::press(int command_id) {
  const bool exists = std::ranges::any_of(
      buttons_, [&](const Button& button) { return button.command_id == command_id; });
  if (exists && handlers_.command) handlers_.command(command_id);
}

// Only reports the wish to close; the window stays as it is and the handler decides what follows.
void FakeOverlayWindow::request_close() {
  if (handlers_.close_requested) handlers_.close_requested();
}

// Reports destruction to the handler without ending this object, which lives until its owner
// releases it.
void FakeOverlayWindow::destroy() {
  if (handlers_.destroyed) handlers_.destroyed();
}

// The registration of the handlers the watch reports to; gone with the object.
class FakeComputerDesktop::Watch final : public InputWatch {
 public:
  Watch(FakeComputerDesktop& desktop, InputWatchHandlers handlers)
      : desktop_(desktop), handlers_(std::move(handlers)) {
    std::lock_guard lock(desktop_.mutex_);
    // The address of the member doubles as the identity of the registration. A second watch simply
    // takes over, and from then on input goes to the newer one alone.
    desktop_.watch_ = &handlers_;
  }
  ~Watch() override {
    std::lock_guard lock(desktop_.mutex_);
    // Unregisters only its own handlers. If watch B replaced watch A, destroying A leaves B
    // receiving input.
    if (desktop_.watch_ == &handlers_) desktop_.watch_ = nullptr;
  }

 private:
  FakeComputerDesktop& desktop_;
  InputWatchHandlers handlers_;
};

void FakeComputerDesktop::set_input_desktop(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  desktop_name_ = std::move(name);
}

void FakeComputerDesktop::set_elevated(bool elevated) {
  std::lock_guard lock(mutex_);
  elevated_ = elevated;
}

void FakeComputerDesktop::set_own_process(std::uint32_t pid,
                                          std::optional<std::string> executable) {
  std::lock_guard lock(mutex_);
  own_pid_ = pid;
  own_executable_ = std::move(executable);
}

void FakeComputerDesktop::add_window(Window window) {
  std::lock_guard lock(mutex_);
  // Only windows without a parent are listed as top-level, in the order they were added; child
  // windows can still be found by handle. The handle is read here before the window is moved into
  // the map.
  if (window.parent == 0) listed_.push_back(window.handle);
  windows_[window.handle] = std::move(window);
}

// Swaps the facts alone: handle, parent and place in the top-level list stay. An unknown handle is
// ignored, so this never creates a window.
void FakeComputerDesktop::change_window(NativeWindow handle, WindowFacts facts) {
  std::lock_guard lock(mutex_);
  if (const auto it = windows_.find(handle); it != windows_.end())
    it->second.facts = std::move(facts);
}

// Lists a handle that has no window entry, like a window that closed between being listed and
// being asked about. `window_facts` then gives nothing and `root_ancestor` gives 0.
void FakeComputerDesktop::add_vanished_window(NativeWindow handle) {
  std::lock_guard lock(mutex_);
  listed_.push_back(handle);
}

void FakeComputerDesktop::set_process(std::uint32_t pid, Process process) {
  std::lock_guard lock(mutex_);
  processes_[pid] = std::move(process);
}

void FakeComputerDesktop::set_foreground(NativeWindow window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

void FakeComputerDesktop::place_at(ScreenPoint point, NativeWindow window) {
  std::lock_guard lock(mutex_);
  placed_[{point.x, point.y}] = window;
}

void FakeComputerDesktop::push_input(const InputEvent& event) {
  std::function<void(const InputEvent&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (watch_) handler = watch_->event;
  }
  // Called without the fake's lock: the handler asks the fake about windows.
  if (handler) handler(event);
}

// Tells the program its watch is lost but keeps the registration: `watching()` stays true until
// the program destroys the watch object.
void FakeComputerDesktop::lose_input_watch() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    if (watch_) handler = watch_->lost;
  }
  if (handler) handler();
}

bool FakeComputerDesktop::watching() const {
  std::lock_guard lock(mutex_);
  return watch_ != nullptr;
}

// The pointer is borrowed: the program owns the window, and the pointer dangles once the program
// destroys it. Null when the latest overlay is gone or none was created.
FakeOverlayWindow* FakeComputerDesktop::overlay() {
  std::lock_guard lock(mutex_);
  return overlay_;
}

std::optional<std::string> FakeComputerDesktop::input_desktop_name() {
  std::lock_guard lock(mutex_);
  return desktop_name_;
}

bool FakeComputerDesktop::own_process_elevated() {
  std::lock_guard lock(mutex_);
  return elevated_;
}

std::uint32_t FakeComputerDesktop::own_process_id() {
  std::lock_guard lock(mutex_);
  return own_pid_;
}

std::optional<std::string> FakeComputerDesktop::own_executable_path() {
  std::lock_guard lock(mutex_);
  return own_executable_;
}

Result<std::vector<NativeWindow>> FakeComputerDesktop::top_level_windows() {
  if (auto checked = failures.check("top_level_windows"); !checked)
    return std::unexpected(checked.error());
  std::lock_guard lock(mutex_);
  return listed_;
}

// The caller must hold `mutex_`, and may use the returned pointer only while holding it. Taking
// the lock here would deadlock the methods that call this with it held.
const FakeComputerDesktop::Window* FakeComputerDesktop::find(NativeWindow handle) const {
  const auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : &it->second;
}

std::optional<WindowFacts> FakeComputerDesktop::window_facts(NativeWindow window) {
  std::lock_guard lock(mutex_);
  if (const auto* found = find(window)) return found->facts;
  return std::nullopt;
}

ProcessAccess FakeComputerDesktop::process_access(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  const auto it = processes_.find(pid);
  return it == processes_.end() ? ProcessAccess::unavailable : it->second.access;
}

std::optional<std::string> FakeComputerDesktop::image_path(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  const auto it = processes_.find(pid);
  if (it == processes_.end()) return std::nullopt;
  return it->second.image_path;
}

void FakeComputerDesktop::set_program(const std::string& path, Program program) {
  std::lock_guard lock(mutex_);
  programs_[path] = std::move(program);
}

void FakeComputerDesktop::set_ui_language(std::string language) {
  std::lock_guard lock(mutex_);
  ui_language_ = std::move(language);
}

std::vector<std::string> FakeComputerDesktop::program_reads() const {
  std::lock_guard lock(mutex_);
  return program_reads_;
}

// A path with no scripted program counts as local, so a test needs `set_program` only to make one
// remote. Unlike the two readers below, this question is not added to `program_reads_`.
bool FakeComputerDesktop::on_local_file_system(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = programs_.find(path);
  return it == programs_.end() || it->second.local;
}

std::vector<ProgramDescription> FakeComputerDesktop::program_descriptions(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Recorded before the lookup, so reads of unknown programs show up in `program_reads()` as well.
  program_reads_.push_back(path);
  const auto it = programs_.find(path);
  if (it == programs_.end()) return {};
  return it->second.descriptions;
}

std::string FakeComputerDesktop::ui_language() {
  std::lock_guard lock(mutex_);
  return ui_language_;
}

std::optional<ProgramIcon> FakeComputerDesktop::program_icon(const std::string& path) {
  std::lock_guard lock(mutex_);
  program_reads_.push_back(path);
  const auto it = programs_.find(path);
  if (it == programs_.end()) return std::nullopt;
  return it->second.icon;
}

NativeWindow FakeComputerDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

// Matches the exact point given to `place_at`; window rectangles are not consulted. A window
// placed at (10, 10) is not found at (11, 10), which gives 0.
NativeWindow FakeComputerDesktop::window_at(ScreenPoint point) {
  std::lock_guard lock(mutex_);
  const auto it = placed_.find({point.x, point.y});
  return it == placed_.end() ? 0 : it->second;
}

NativeWindow FakeComputerDesktop::root_ancestor(NativeWindow window) {
  std::lock_guard lock(mutex_);
  const Window* found = find(window);
  if (!found) return 0;
  // A bounded walk: a scripted cycle must not hang a test.
  for (std::size_t depth = 0; found->parent != 0 && depth < windows_.size(); ++depth) {
    const Window* parent = find(found->parent);
    // A parent that is named but not known makes the answer 0, not the last window reached.
    if (!parent) return 0;
    found = parent;
  }
  return found->handle;
}

std::optional<std::uint32_t> FakeComputerDesktop::window_process(NativeWindow window) {
  std::lock_guard lock(mutex_);
  if (const auto* found = find(window)) return found->facts.pid;
  return std::nullopt;
}

// One happening is kept per operation name; setting another replaces it, and an empty function
// turns it off. It runs on every call of that operation, not just the next.
void FakeComputerDesktop::during(const std::string& operation, std::function<void()> happening) {
  std::lock_guard lock(mutex_);
  happenings_[operation] = std::move(happening);
}

void FakeComputerDesktop::happen(const std::string& operation) {
  // Copied out and called without the lock, because a happening typically calls setters such as
  // `set_foreground`, which take the same mutex.
  std::function<void()> happening;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = happenings_.find(operation); it != happenings_.end())
      happening = it->second;
  }
  if (happening) happening();
}

void FakeComputerDesktop::make_foreground(NativeWindow window) {
  happen("make_foreground");
  std::lock_guard lock(mutex_);
  // The request is recorded even while the foreground is held, so a test can tell a refused
  // attempt from one never made.
  foreground_requests_.push_back(window);
  if (!foreground_held_) foreground_ = window;
}

bool FakeComputerDesktop::direct_keys_to(NativeWindow window) {
  happen("direct_keys_to");
  std::lock_guard lock(mutex_);
  // The zero check matters when no window is in front: `foreground_` may then be 0, and a request
  // for window 0 would otherwise match it.
  return window != 0 && foreground_ == window;
}

void FakeComputerDesktop::set_picture(NativeWindow window,
                                      std::expected<WindowCapture, CaptureFailure> picture) {
  std::lock_guard lock(mutex_);
  pictures_.insert_or_assign(window, std::move(picture));
}

void FakeComputerDesktop::set_element_tree(NativeWindow window,
                                           std::expected<ElementList, ElementTreeFailure> tree) {
  std::lock_guard lock(mutex_);
  trees_.insert_or_assign(window, std::move(tree));
}

void FakeComputerDesktop::set_focused(NativeWindow window, std::optional<FocusedElement> focused) {
  std::lock_guard lock(mutex_);
  focused_[window] = std::move(focused);
}

void FakeComputerDesktop::hold_foreground(bool held) {
  std::lock_guard lock(mutex_);
  foreground_held_ = held;
}

std::vector<NativeWindow> FakeComputerDesktop::foreground_requests() const {
  std::lock_guard lock(mutex_);
  return foreground_requests_;
}

std::expected<WindowCapture, CaptureFailure> FakeComputerDesktop::capture_window(
    NativeWindow window, std::uint32_t width, std::uint32_t height) {
  happen("capture_window");
  std::lock_guard lock(mutex_);
  // A scripted picture or failure is returned as it stands, whatever size was asked for.
  if (const auto it = pictures_.find(window); it != pictures_.end()) return it->second;
  WindowCapture grey;
  // Four bytes a pixel: a 2 by 3 request gives 24 bytes. Widening `width` first makes the product
  // `std::size_t`, so large sizes do not wrap at 32 bits where that type is wider.
  grey.pixels.assign(std::size_t{width} * height * 4, 0x80);
  grey.rows_read = height;
  grey.rendered = true;
  return grey;
}

std::expected<ElementList, ElementTreeFailure> FakeComputerDesktop::element_tree(
    NativeWindow window, std::size_t limit) {
  happen("element_tree");
  std::lock_guard lock(mutex_);
  const auto it = trees_.find(window);
  // A window without a scripted tree reads as a failure, not as an empty list; a test that wants
  // no elements must script an empty tree.
  if (it == trees_.end()) return std::unexpected(ElementTreeFailure::root_unreadable);
  if (!it->second) return it->second;
  const auto& all = *it->second;
  // Cuts the list to the first `limit` elements. The minimum keeps the end iterator in range: five
  // elements with limit 3 give three, with limit 10 all five.
  return ElementList(all.begin(),
                     all.begin() + static_cast<std::ptrdiff_t>(std::min(limit, all.size())));
}

std::expected<ElementList, ElementTreeFailure> FakeComputerDesktop::elements_by_id(
    NativeWindow window, std::span<const std::vector<std::int32_t>> runtime_ids) {
  happen("elements_by_id");
  std::lock_guard lock(mutex_);
  const auto it = trees_.find(window);
  if (it == trees_.end()) return std::unexpected(ElementTreeFailure::root_unreadable);
  if (!it->second) return std::unexpected(it->second.error());
  const auto& all = *it->second;
  // Only the first 250 entries of the tree are searched, so an element at index 250 or beyond
  // counts as not found even though its id is in the script.
  const auto listed = std::span(all).first(std::min<std::size_t>(all.size(), 250));
  ElementList found;
  for (const auto& id : runtime_ids) {
    const auto same = std::ranges::find_if(listed, [&](const std::optional<ElementFacts>& facts) {
      return facts && facts->runtime_id && *facts->runtime_id == id;
    });
    // One result goes in for each requested id, in request order, with an empty one for an id not
    // found, so callers can pair results with ids by index. Entries that are empty or have no
    // runtime id never match.
    found.push_back(same == listed.end() ? std::nullopt : *same);
  }
  return found;
}

Result<void> FakeComputerDesktop::connect_element_reader() {
  return failures.check("connect_element_reader");
}

std::optional<FocusedElement> FakeComputerDesktop::focused_element(NativeWindow window) {
  happen("focused_element");
  std::lock_guard lock(mutex_);
  const auto it = focused_.find(window);
  return it == focused_.end() ? std::nullopt : it->second;
}

void FakeComputerDesktop::set_virtual_screen(std::optional<VirtualScreen> screen) {
  std::lock_guard lock(mutex_);
  screen_ = screen;
}

void FakeComputerDesktop::set_cursor(std::optional<ScreenPoint> cursor) {
  std::lock_guard lock(mutex_);
  cursor_ = cursor;
}

void FakeComputerDesktop::hold_cursor(bool held) {
  std::lock_guard lock(mutex_);
  cursor_held_ = held;
}

void FakeComputerDesktop::set_element_at(ScreenPoint point, std::optional<PointElementWalk> walk) {
  std::lock_guard lock(mutex_);
  at_points_[{point.x, point.y}] = std::move(walk);
}

// Replaces the counts still pending. Each `send_input` call uses up one, and once they run out
// whole batches are accepted again.
void FakeComputerDesktop::accept_only(std::vector<std::size_t> counts) {
  std::lock_guard lock(mutex_);
  accept_counts_.assign(counts.begin(), counts.end());
}

std::vector<std::vector<InjectedInput>> FakeComputerDesktop::sent_inputs() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::optional<VirtualScreen> FakeComputerDesktop::virtual_screen() {
  std::lock_guard lock(mutex_);
  return screen_;
}

std::optional<ScreenPoint> FakeComputerDesktop::cursor_position() {
  happen("cursor_position");
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::optional<PointElementWalk> FakeComputerDesktop::element_at(
    ScreenPoint point, std::size_t limit, const std::optional<std::vector<std::int32_t>>& until) {
  happen("element_at");
  std::lock_guard lock(mutex_);
  const auto it = at_points_.find({point.x, point.y});
  // A point scripted with an empty walk answers the same as a point never scripted.
  if (it == at_points_.end() || !it->second) return std::nullopt;
  PointElementWalk walk;
  for (const auto& element : *it->second) {
    // Checked before adding, so limit 0 gives a walk that exists but is empty. Unreadable (empty)
    // elements count towards the limit too.
    if (walk.size() == limit) break;
    walk.push_back(element);
    // The element searched for is itself included: walking A, B, C until B gives A, B.
    if (until && element && element->runtime_id && *element->runtime_id == *until) break;
  }
  return walk;
}

std::size_t FakeComputerDesktop::send_input(std::span<const InjectedInput> events) {
  happen("send_input");
  std::lock_guard lock(mutex_);
  // Keeps the full batch as sent, including events that are then not accepted.
  sent_.emplace_back(events.begin(), events.end());
  std::size_t accepted = events.size();
  if (!accept_counts_.empty()) {
    // The script can only lower the number: of 4 events, a count of 2 accepts the first two and a
    // count of 9 accepts all 4.
    accepted = std::min(accepted, accept_counts_.front());
    accept_counts_.pop_front();
  }
  for (const InjectedInput& event : events.first(accepted)) {
    const bool absolute_move = event.kind == InjectedInput::Kind::mouse &&
                               (event.mouse_flags & mouse_move) &&
                               (event.mouse_flags & mouse_absolute);
    // Only accepted absolute moves shift the cursor. Keys, relative moves, a held cursor or no
    // virtual screen leave it where it was.
    if (!absolute_move || cursor_held_ || !screen_) continue;
    // Maps 0 to 65,535 across the virtual screen. With left -1920 and width 3840, x = 32,768 adds
    // 1920 and lands on 0; x = 65,535 adds 3839, the last column. The product is 64-bit so a wide
    // screen cannot overflow it.
    cursor_ = ScreenPoint{
        screen_->left + static_cast<std::int32_t>(std::int64_t{screen_->width} * event.x / 65'536),
        screen_->top + static_cast<std::int32_t>(std::int64_t{screen_->height} * event.y / 65'536)};
  }
  return accepted;
}

Result<std::unique_ptr<InputWatch>> FakeComputerDesktop::watch_input(InputWatchHandlers handlers) {
  if (auto checked = failures.check("watch_input"); !checked)
    return std::unexpected(checked.error());
  // `mutex_` must not be held here, since the constructor of `Watch` locks it to register.
  return std::unique_ptr<InputWatch>(std::make_unique<Watch>(*this, std::move(handlers)));
}

Result<std::unique_ptr<OverlayWindow>> FakeComputerDesktop::create_overlay(
    const ScreenRect& rect, const std::string& text) {
  if (auto checked = failures.check("create_overlay"); !checked)
    return std::unexpected(checked.error());
  std::lock_guard lock(mutex_);
  const NativeWindow handle = ++next_overlay_handle_;
  auto window = std::make_unique<FakeOverlayWindow>(*this, handle, rect, text);
  // Only the latest overlay is tracked for the test; an earlier one still alive keeps its window
  // entry.
  overlay_ = window.get();
  // The overlay is a window of the program's own process, listed nowhere.
  windows_[handle] = Window{handle, WindowFacts{.visible = false, .pid = own_pid_, .rect = rect}};
  return std::unique_ptr<OverlayWindow>(std::move(window));
}

}  // namespace corvane::platform::fake
