#include "corvane/auth/sign_in_window.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "corvane/auth/authorization.hpp"
#include "corvane/auth/completion.hpp"
#include "corvane/auth/load_watch.hpp"
#include "corvane/auth/page_bridge.hpp"
#include "corvane/auth/sign_in_state.hpp"
#include "corvane/url.hpp"

namespace corvane::auth {
namespace {

platform::WindowConfig sign_in_window_config() {
  platform::WindowConfig config;
  config.label = sign_in_window_label;
  config.url = "about:blank";
  config.title = "统一登录";
  config.width = 520;
  config.height = 760;
  config.min_width = 420;
  config.min_height = 560;
  return config;
}

// The window's failure callback: each call ends the attempt in a task of its own.
auth_load::FailureCallback failure_callback(host::Host& app, std::string state) {
  return [&app, state = std::move(state)](const std::string& message) {
    app.spawn_blocking([&app, state, message] { fail_sign_in(app, state, message); });
  };
}

platform::WebViewHandlers sign_in_window_handlers(
    host::Host& app, const std::string& state, const std::shared_ptr<auth_load::LoadWatch>& watch,
    const auth_load::FailureCallback& fail) {
  platform::WebViewHandlers handlers;
  handlers.navigation = [&app, watch, fail](const std::string& url) {
    auth_load::on_navigation_starting(watch, app.spawn_blocking, app.settings.sign_in_page_timeout,
                                      fail);
    return intercept_redirect(app, url);
  };
  handlers.loaded = [watch, fail](const std::string&, std::optional<int> status) {
    auth_load::on_navigation_completed(*watch, true, status.value_or(0), fail);
  };
  handlers.load_failed = [watch, fail](const std::string&, bool cancelled) {
    // A refused or superseded navigation is no failure of the page.
    if (!cancelled) auth_load::on_navigation_completed(*watch, false, 0, fail);
  };
  handlers.process_failed = [watch, fail](platform::ProcessFailure kind) {
    auth_load::on_process_failed(*watch, kind, fail);
  };
  handlers.destroyed = [&app, state, watch] {
    on_sign_in_window_event(app, state);
    auth_load::on_watch_window_event(*watch);
  };
  return handlers;
}

}  // namespace

void open_sign_in_window(host::Host& app, std::string authorization_url, std::string state) {
  auto fail = failure_callback(app, state);
  const bool queued = app.desktop->loop.run_on_ui(
      [&app, url = std::move(authorization_url), state = std::move(state), fail] {
        auto& windows = app.desktop->windows;
        if (const auto earlier = windows.find(sign_in_window_label)) (void)earlier->destroy();
        const auto built = windows.create(sign_in_window_config());
        if (!built) return fail(window_not_opened + built.error().text);
        const auto& window = *built;
        auto watch = std::make_shared<auth_load::LoadWatch>();
        window->set_handlers(sign_in_window_handlers(app, state, watch, fail));
        if (watch->arm(0))
          auth_load::arm_load_timeout(app.spawn_blocking, watch, 0,
                                      app.settings.sign_in_page_timeout, fail);
        if (!window->navigate(url)) {
          watch->finish();
          fail(page_not_opened);
        }
      });
  if (!queued) fail(std::string(window_not_opened) + "the event loop has ended");
}

void close_sign_in_window(host::Host& app) {
  if (!app.desktop) return;
  (void)app.desktop->loop.run_on_ui([&app] {
    if (const auto window = app.desktop->windows.find(sign_in_window_label))
      (void)window->destroy();
  });
}

void fail_sign_in(host::Host& app, const std::string& state, const std::string& message) {
  if (!take_pending_if(auth_state(app), state)) return;
  close_sign_in_window(app);
  reject_page_sign_in(app, message);
}

bool intercept_redirect(host::Host& app, const std::string& url) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != program_scheme()) return true;
  app.spawn_blocking([&app, url] { handle_sign_in_callback(app, url); });
  return false;
}

void on_sign_in_window_event(host::Host& app, const std::string& state) {
  if (take_pending_if(auth_state(app), state)) reject_page_sign_in(app, sign_in_cancelled);
}

}  // namespace corvane::auth
