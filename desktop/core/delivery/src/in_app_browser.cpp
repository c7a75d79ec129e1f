/*
 * Shows web pages in a single window that is found again by its label. An address must be http or
 * https; it then either steers the window already open or gets a new one, created hidden, limited
 * in where it may navigate, and fitted to the monitor. The command wraps this and turns a failure
 * into a rejected reply.
 */
#include "corvane/delivery/in_app_browser.hpp"

#include <utility>

#include "corvane/host/host.hpp"
#include "corvane/host/window_placement.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/url.hpp"

namespace corvane::delivery::browser {
namespace in_app_browser_detail {

bool web_scheme(const Url& url) {
  return url.scheme == "http" || url.scheme == "https";
}

platform::WindowConfig browser_window(const Url& address) {
  platform::WindowConfig config;
  config.label = std::string(window_label);
  config.url = address.href();
  // An address without a host still needs a title, so a fixed word stands in.
  config.title = address.host && !address.host->empty() ? *address.host : "网页";
  config.width = 1100;
  config.height = 800;
  config.min_width = 480;
  config.min_height = 400;
  // Fitting shows it, so it first appears at its fitted size.
  config.visible = false;
  return config;
}

}  // namespace in_app_browser_detail

// Wider than the check in open_link: a page already in the window may move on to about, data or
// blob addresses, which open_link itself refuses. An address that does not parse is turned away.
bool stays_on_web(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  const auto& scheme = parsed->scheme;
  return in_app_browser_detail::web_scheme(*parsed) || scheme == "about" || scheme == "data" ||
         scheme == "blob";
}

Result<void> open_link(platform::Windows& windows, const std::string& url) {
  namespace detail = in_app_browser_detail;
  const auto address = parse_url(url);
  if (!address) return corvane::fail(std::string(address_invalid));
  if (!detail::web_scheme(*address)) return corvane::fail(std::string(scheme_refused));

  // The window keeps the navigation handler it got when created, so this path only navigates and
  // brings it forward.
  if (const auto open = windows.find(std::string(window_label))) {
    if (auto navigated = open->navigate(address->href()); !navigated) return navigated;
    (void)open->unminimize();
    (void)open->show();
    (void)open->focus();
    return {};
  }
  auto created = windows.create(detail::browser_window(*address));
  if (!created) return std::unexpected(created.error());
  auto& window = **created;
  // Starting from the window's current handlers changes the navigation one and leaves the others
  // as they were.
  auto handlers = window.handlers();
  handlers.navigation = [](const std::string& next) { return stays_on_web(next); };
  window.set_handlers(std::move(handlers));
  host::fit_window_to_monitor(window, windows);
  return {};
}

platform::Command open_link_command(host::Host& app) {
  return {"open_link",
          {{"url", platform::ArgKind::string}},
          [&app](const platform::Invocation& call, platform::Reply reply) {
            auto opened = open_link(app.desktop->windows, call.args.at("url").get<std::string>());
            if (!opened) return reply.reject(std::move(opened.error().text));
            reply.resolve(nlohmann::ordered_json());
          }};
}

}  // namespace corvane::delivery::browser
