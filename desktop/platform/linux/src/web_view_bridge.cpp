// The command bridge's end in a window: calls the page posts, answers
// settled back in the bridge's own world.
#include "bridge_script.hpp"
#include "corvane/base64.hpp"
#include "corvane/random.hpp"
#include "gtk_web_view.hpp"

namespace corvane::platform::linux_desktop {

void GtkWebView::settle(long long id, const Result<Answer>& outcome) {
  std::string script;
  if (!outcome) {
    script = settle_script(id, false, nlohmann::json(outcome.error().text).dump(), false);
  } else if (const auto* json = std::get_if<nlohmann::ordered_json>(&*outcome)) {
    script = settle_script(
        id, true, json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), false);
  } else {
    // Bytes are fetched by the page through the scheme, not written into a script.
    const auto shared = shared_.lock();
    auto token = random_base64url_32();
    if (!shared || !token) {
      script = settle_script(
          id, false, nlohmann::json(token ? "the window is gone" : token.error().text).dump(),
          false);
    } else {
      shared->channel_data[*token] = {view_, std::get<std::vector<std::uint8_t>>(*outcome)};
      script = settle_script(id, true, nlohmann::json(*token).dump(), true);
    }
  }
  (void)evaluate_in_bridge(script);
}

void GtkWebView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  nlohmann::json message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!message.is_object() || !message["id"].is_number_integer() || !message["cmd"].is_string())
    return;
  const auto shared = self->shared_.lock();
  if (!shared) return;
  const long long id = message["id"];
  std::weak_ptr<GtkWebView> weak = self->weak_from_this();
  Reply reply([weak, id, windows = self->shared_](Result<Answer> outcome) {
    // Answers may come from any thread; the page is only touched on the UI thread.
    if (auto shared = windows.lock())
      shared->app.run_on_ui([weak, id, outcome = std::move(outcome)] {
        if (auto window = weak.lock()) window->settle(id, outcome);
      });
  });
  Call call{message["cmd"].get<std::string>(),
            message["key"].is_string() ? message["key"].get<std::string>() : "", message["args"],
            self->shared_from_this()};
  if (message["bytes"].is_string()) {
    call.bytes = base64::decode_strict(message["bytes"].get<std::string>());
    if (!call.bytes) return reply.reject("the call's byte body is not base64");
  }
  shared->bridge.call(call, std::move(reply));
}

}  // namespace corvane::platform::linux_desktop
