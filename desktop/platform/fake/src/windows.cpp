/*
 * Models windows, their web views, menus, events and the UI work queue in memory. FakeWindows owns
 * the list of open windows, and each FakeWebView points back to it so that destroying a window can
 * take it off the list. Operations on a view are logged as text and change its state only if they
 * were not told to fail. Events are stored for inspection, not delivered. Each object guards its
 * state with its own lock, which is released before a handler, menu choice or queued work runs, so
 * these can call back in.
 */
#include "corvane/platform/fake/windows.hpp"

#include <algorithm>
#include <sstream>

#include "corvane/platform/origin.hpp"

namespace corvane::platform::fake {
namespace {

// Uses the stream's default format of six significant digits, without trailing zeros: 800.0 gives
// "800" and 12.5 gives "12.5", but 1234567 gives "1.23457e+06". Log entries for sizes and
// positions depend on this text.
std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

// Reads the owner's next_handle_ and primary_ without locking, so it must be built while the
// owner's lock is held, as open does. The monitor is copied here, so a later set_primary_monitor
// affects only windows opened after it.
FakeWebView::FakeWebView(FakeWindows& owner, WindowConfig config)
    : owner_(owner),
      label_(config.label),
      handle_(owner.next_handle_++),
      config_(config),
      url_(config.url),
      geometry_{0, 0, config.width, config.height},
      visible_(config.visible),
      monitor_(owner.primary_) {}

// Takes no lock: callers hold mutex_ already. A told failure leaves no entry, so operations()
// lists only what succeeded. An empty detail adds no trailing space, giving "reload" rather than
// "reload ".
Result<void> FakeWebView::record(const std::string& operation, const std::string& detail) {
  if (auto failed = failures.check(operation); !failed) return failed;
  operations_.push_back(detail.empty() ? operation : operation + " " + detail);
  return {};
}

Result<std::string> FakeWebView::current_url() const {
  // A told failure hits callers inside the fakes too: drop_files then refuses the drop, and
  // raise_basic_auth sends no document address.
  if (auto failed = failures.check("current_url"); !failed) return std::unexpected(failed.error());
  std::lock_guard lock(mutex_);
  return url_;
}

Result<void> FakeWebView::navigate(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto recorded = record("navigate", url);
  // Only the current address moves; config() still reports the one the window was opened with.
  if (recorded) url_ = url;
  return recorded;
}

Result<void> FakeWebView::reload() {
  std::lock_guard lock(mutex_);
  return record("reload");
}

Result<void> FakeWebView::evaluate_script(const std::string& script) {
  std::lock_guard lock(mutex_);
  if (auto failed = failures.check("evaluate_script"); !failed) return failed;
  // Scripts go to a list of their own and do not appear in operations().
  scripts_.push_back(script);
  return {};
}

Result<void> FakeWebView::set_title(const std::string& title) {
  std::lock_guard lock(mutex_);
  auto recorded = record("set_title", title);
  // The title is kept in the config itself, unlike size and visibility, which are tracked apart
  // from it.
  if (recorded) config_.title = title;
  return recorded;
}

Result<void> FakeWebView::set_inner_size(double width, double height) {
  std::lock_guard lock(mutex_);
  auto recorded = record("set_inner_size", number(width) + "x" + number(height));
  // The new size goes to geometry(), while config() keeps the size asked for at creation. A call
  // with 800 and 600.5 is logged as "set_inner_size 800x600.5".
  if (recorded) geometry_.width = width, geometry_.height = height;
  return recorded;
}

Result<void> FakeWebView::set_position(double x, double y) {
  std::lock_guard lock(mutex_);
  auto recorded = record("set_position", number(x) + "," + number(y));
  if (recorded) geometry_.x = x, geometry_.y = y;
  return recorded;
}

Result<void> FakeWebView::unminimize() {
  std::lock_guard lock(mutex_);
  auto recorded = record("unminimize");
  // Visibility is separate: a hidden window stays hidden when unminimized, and show does not clear
  // the minimized state.
  if (recorded) minimized_ = false;
  return recorded;
}

Result<void> FakeWebView::show() {
  std::lock_guard lock(mutex_);
  auto recorded = record("show");
  if (recorded) visible_ = true;
  return recorded;
}

Result<void> FakeWebView::hide() {
  std::lock_guard lock(mutex_);
  auto recorded = record("hide");
  if (recorded) visible_ = false;
  return recorded;
}

Result<void> FakeWebView::focus() {
  std::lock_guard lock(mutex_);
  return record("focus");
}

// If told to fail, the window stays listed and its handler does not run. Otherwise the handlers
// are copied under the lock, which is then released before the owner takes its own, so the two
// locks are not held together.
Result<void> FakeWebView::destroy() {
  WebViewHandlers handlers;
  {
    std::lock_guard lock(mutex_);
    if (auto recorded = record("destroy"); !recorded) return recorded;
    destroyed_ = true;
    handlers = handlers_;
  }
  // Leaves the owner's list before the handler runs, so a handler that looks up this label no
  // longer finds this window.
  owner_.forget(label_);
  if (handlers.destroyed) handlers.destroyed();
  return {};
}

std::optional<Monitor> FakeWebView::current_monitor() const {
  std::lock_guard lock(mutex_);
  return monitor_;
}

bool FakeWebView::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

void FakeWebView::set_handlers(WebViewHandlers handlers) {
  std::lock_guard lock(mutex_);
  handlers_ = std::move(handlers);
}

std::vector<std::string> FakeWebView::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

std::vector<std::string> FakeWebView::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

WindowConfig FakeWebView::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

FakeWebView::Geometry FakeWebView::geometry() const {
  std::lock_guard lock(mutex_);
  return geometry_;
}

bool FakeWebView::minimized() const {
  std::lock_guard lock(mutex_);
  return minimized_;
}

bool FakeWebView::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}

void FakeWebView::set_url(std::string url) {
  std::lock_guard lock(mutex_);
  // Changes the address without a log entry or a failure check, as if the page had moved by
  // itself.
  url_ = std::move(url);
}

void FakeWebView::set_minimized(bool minimized) {
  std::lock_guard lock(mutex_);
  minimized_ = minimized;
}

void FakeWebView::set_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = monitor;
}

Result<void> FakeWebView::set_menu(const Menu& menu) {
  std::lock_guard lock(mutex_);
  auto recorded = record("set_menu");
  if (recorded) menu_ = menu;
  return recorded;
}

Result<void> FakeWebView::popup_menu(const Menu& menu,
                                     std::optional<std::pair<double, double>> at) {
  std::lock_guard lock(mutex_);
  auto recorded =
      record("popup_menu", at ? number(at->first) + "," + number(at->second) : std::string());
  // Kept apart from the menu given to set_menu, so showing a popup does not replace the window's
  // own menu.
  if (recorded) popup_ = menu;
  return recorded;
}

std::optional<Menu> FakeWebView::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

std::optional<Menu> FakeWebView::popup() const {
  std::lock_guard lock(mutex_);
  return popup_;
}

// Plays the part of a server asking for a login and returns what the handler decides, or
// DefaultAuth when none is set. handlers() and current_url() each lock and unlock on their own, so
// the handler runs with no lock held.
WebViewHandlers::AuthAnswer FakeWebView::raise_basic_auth(std::string request_url,
                                                          std::string challenge) {
  const auto handler = handlers().basic_auth;
  if (!handler) return WebViewHandlers::DefaultAuth{};
  WebViewHandlers::AuthRequest request;
  // If the address cannot be read, the request still goes out with document_url left at its
  // default.
  if (auto url = current_url()) request.document_url = std::move(*url);
  request.request_url = std::move(request_url);
  request.challenge = std::move(challenge);
  return handler(request);
}

WebViewHandlers FakeWebView::handlers() const {
  std::lock_guard lock(mutex_);
  return handlers_;
}

Result<std::shared_ptr<WebView>> FakeWindows::create(const WindowConfig& config) {
  if (auto failed = failures.check("create"); !failed) return std::unexpected(failed.error());
  return std::shared_ptr<WebView>(open(config));
}

// Holds the lock across construction because the new window reads this object's fields. Labels are
// not compared, so with two windows of one label, lookups return the earlier one and forget
// removes both. Unlike create, it has no failure check.
std::shared_ptr<FakeWebView> FakeWindows::open(WindowConfig config) {
  std::lock_guard lock(mutex_);
  auto window = std::make_shared<FakeWebView>(*this, std::move(config));
  windows_.push_back(window);
  return window;
}

std::shared_ptr<WebView> FakeWindows::find(const std::string& label) const {
  return fake(label);
}

std::shared_ptr<FakeWebView> FakeWindows::fake(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_)
    if (window->label() == label) return window;
  return nullptr;
}

std::vector<std::shared_ptr<WebView>> FakeWindows::all() const {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

void FakeWindows::emit_all(const std::string& event, const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  // Adds one entry with no label, however many windows are open, even none.
  events_.push_back({event, payload});
}

bool FakeWindows::emit_to(const std::string& label, const std::string& event,
                          const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  // With no window of this label, nothing is stored and the caller gets false.
  if (std::ranges::none_of(windows_, [&](const auto& window) { return window->label() == label; }))
    return false;
  events_.push_back({event, payload, label});
  return true;
}

std::optional<Monitor> FakeWindows::primary_monitor() const {
  std::lock_guard lock(mutex_);
  return primary_;
}

Result<void> FakeWindows::set_app_menu(const Menu& menu) {
  if (auto failed = failures.check("set_app_menu"); !failed) return failed;
  std::lock_guard lock(mutex_);
  app_menu_ = menu;
  return {};
}

void FakeWindows::set_menu_choice(MenuChoice choice) {
  std::lock_guard lock(mutex_);
  choice_ = std::move(choice);
}

std::optional<Menu> FakeWindows::app_menu() const {
  std::lock_guard lock(mutex_);
  return app_menu_;
}

bool FakeWindows::choose(const std::string& label, std::uint32_t id) {
  MenuChoice choice;
  {
    std::lock_guard lock(mutex_);
    choice = choice_;
  }
  // False means only that no choice handler is set. Neither the label nor the id is checked
  // against open windows or menus, so the handler must cope with unknown ones.
  if (!choice) return false;
  choice(label, id);
  return true;
}

bool FakeWindows::was_dropped(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return dropped_.contains(path);
}

// Accepts a drop only if the window exists, its config allows file drops, and its current address
// counts as the app's own front end. A refused drop records neither paths nor event. The window is
// questioned before this object's lock is taken, because fake() needs that lock.
bool FakeWindows::drop_files(const std::string& label, const std::vector<std::string>& paths) {
  const auto window = fake(label);
  if (!window || !window->config().file_drop) return false;
  const auto address = window->current_url();
  if (!address || !is_own_front_end(*address)) return false;
  std::lock_guard lock(mutex_);
  // Paths and event are stored under one lock, so whoever sees the event in events() also finds
  // its paths through was_dropped.
  dropped_.insert(paths.begin(), paths.end());
  events_.push_back({Windows::file_drop_event, {{"paths", paths}}, label});
  return true;
}

std::vector<FakeWindows::Event> FakeWindows::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeWindows::set_primary_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  primary_ = monitor;
}

void FakeWindows::forget(const std::string& label) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const auto& window) { return window->label() == label; });
}

// Only queues the work; it runs when drain or run_next is called, on the thread that calls them.
// After stop it is refused and false is returned.
bool FakeEventLoop::run_on_ui(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(work));
  return true;
}

// Runs batches until the queue is empty, including work queued by other work, and returns how many
// ran. If two are queued and the first adds a third, the batches are 2, 1 and 0 and the result is
// 3. Work that always queues itself again would keep this from returning.
std::size_t FakeEventLoop::drain() {
  std::size_t ran = 0;
  while (true) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      // Swapping empties the queue in one step and lets the batch run unlocked, so its work can
      // call run_on_ui.
      batch.swap(queue_);
    }
    if (batch.empty()) return ran;
    for (auto& work : batch) work(), ++ran;
  }
}

// Runs just the oldest item, so a caller can look at the state between steps; work it queues waits
// for a later call.
bool FakeEventLoop::run_next() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    work = std::move(queue_.front());
    queue_.erase(queue_.begin());
  }
  work();
  return true;
}

void FakeEventLoop::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // Drops work still in the queue without running it. A batch that drain has already taken out is
  // not affected and runs to its end.
  queue_.clear();
}

}  // namespace corvane::platform::fake
