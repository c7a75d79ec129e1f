#include "corvane/auth/page_bridge.hpp"

#include <nlohmann/json.hpp>

#include "corvane/json_text.hpp"
#include "corvane/platform/origin.hpp"

namespace corvane::auth {

std::string reject_script(const std::string& message) {
  auto encoded = json_text(nlohmann::json(message));
  return "window.__nativeAuth__ && window.__nativeAuth__.reject(" +
         (encoded ? *encoded : "\"" + std::string(sign_in_failed) + "\"") + ");";
}

std::string resolve_script(const std::string& record_json) {
  return "window.__nativeAuth__ && window.__nativeAuth__.resolve(" + record_json + ");";
}

void eval_in_main_window(host::Host& app, std::string script) {
  if (!app.desktop) return;
  (void)app.desktop->loop.run_on_ui([&app, script = std::move(script)] {
    const auto main = app.desktop->windows.find("main");
    // A main window that has left the program's own page gets no account.
    if (!main || !platform::is_main_front_end(*main)) return;
    (void)main->evaluate_script(script);
  });
}

void reject_page_sign_in(host::Host& app, const std::string& message) {
  eval_in_main_window(app, reject_script(message));
}

}  // namespace corvane::auth
