// The command bridge's end in a window: calls the page posts, each
// answered as the reply to its own message.
#include "bridge_script.hpp"
#include "corvane/base64.hpp"
#include "corvane/random.hpp"
#include "gtk_web_view.hpp"
#include "posted_call.hpp"

namespace corvane::platform::linux_desktop {
namespace {

bool on_ui_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace

// WebKit's reply to one call, answered and let go on the UI thread only.
// One let go unanswered (its window went first) is answered by WebKit with
// nothing, which the page's bridge ignores.
class GtkWebView::PendingReply {
 public:
  PendingReply(std::weak_ptr<WebWindows::Shared> windows, WebKitScriptMessageReply* reply)
      : windows_(std::move(windows)), reply_(webkit_script_message_reply_ref(reply)) {}
  ~PendingReply() {
    if (on_ui_thread())
      webkit_script_message_reply_unref(reply_);
    else if (const auto shared = windows_.lock())
      shared->app.run_on_ui([reply = reply_] { webkit_script_message_reply_unref(reply); });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  WebKitScriptMessageReply* get() const { return reply_; }

 private:
  std::weak_ptr<WebWindows::Shared> windows_;
  WebKitScriptMessageReply* reply_;
};

void GtkWebView::settle(long long id, const Result<Answer>& outcome, const PendingReply& reply) {
  const auto shared = shared_.lock();
  if (!shared) return;
  std::string text;
  if (!outcome) {
    text = answer_text(id, false, nlohmann::json(outcome.error().text).dump(), false);
  } else if (const auto* json = std::get_if<nlohmann::ordered_json>(&*outcome)) {
    text = answer_text(id, true,
                       json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), false);
  } else {
    // Bytes are fetched by the page through the scheme, not written into the reply.
    auto token = random_base64url_32();
    if (!token) {
      text = answer_text(id, false, nlohmann::json(token.error().text).dump(), false);
    } else {
      shared->channel_data[*token] = {view_, std::get<std::vector<std::uint8_t>>(*outcome)};
      text = answer_text(id, true, nlohmann::json(*token).dump(), true);
    }
  }
  JSCValue* value = jsc_value_new_string(shared->reply_values, text.c_str());
  webkit_script_message_reply_return_value(reply.get(), value);
  g_object_unref(value);
}

gboolean GtkWebView::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* webkit_reply, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  const auto shared = self->shared_.lock();
  if (!shared || !jsc_value_is_string(value)) return FALSE;
  char* text = jsc_value_to_string(value);
  auto posted = read_posted_call(text ? text : "", shared->bridge.invoke_key().size());
  g_free(text);
  // Left to WebKit, which answers nothing.
  if (!posted) return FALSE;
  Reply reply = self->reply_for(posted->id, webkit_reply);
  Call call{std::move(posted->command), std::move(posted->key), std::move(posted->args),
            self->shared_from_this()};
  if (posted->bytes) {
    call.bytes = base64::decode_strict(*posted->bytes);
    if (!call.bytes) {
      reply.reject("the call's byte body is not base64");
      return TRUE;
    }
  }
  shared->bridge.call(call, std::move(reply));
  return TRUE;
}

Reply GtkWebView::reply_for(long long id, WebKitScriptMessageReply* webkit_reply) {
  std::weak_ptr<GtkWebView> weak = weak_from_this();
  auto pending = std::make_shared<PendingReply>(shared_, webkit_reply);
  return Reply([weak, id, pending, windows = shared_](Result<Answer> outcome) {
    const auto settle = [](const std::weak_ptr<GtkWebView>& to, long long call,
                           const Result<Answer>& answer, const PendingReply& reply) {
      if (auto window = to.lock()) window->settle(call, answer, reply);
    };
    // Answers may come from any thread; WebKit is only touched on the UI
    // thread. One given there (a command answered at once) goes out at once.
    if (on_ui_thread()) return settle(weak, id, outcome, *pending);
    if (auto shared = windows.lock())
      shared->app.run_on_ui([weak, id, pending, settle, outcome = std::move(outcome)] {
        settle(weak, id, outcome, *pending);
      });
  });
}

}  // namespace corvane::platform::linux_desktop
