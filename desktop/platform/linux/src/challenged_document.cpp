/*
 * Keeps a flag on the web view that is set when a main-frame load starts and cleared when it
 * commits or finishes. The view's address is given only while the flag is clear. A view has to be
 * watched before its loads begin, or nothing sets the flag.
 */
#include "challenged_document.hpp"

namespace corvane::platform::linux_desktop {
namespace {

constexpr const char* provisional_key = "corvane-main-frame-provisional";

void set_provisional(WebKitWebView* view, bool provisional) {
  // Zero becomes a null pointer, which reads back the same as a flag that was never set.
  g_object_set_data(G_OBJECT(view), provisional_key, GINT_TO_POINTER(provisional ? 1 : 0));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) set_provisional(view, true);
  // A load that fails before its commit finishes without one.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) set_provisional(view, false);
}

}  // namespace

void watch_provisional_loads(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

std::optional<std::string> challenged_document(WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(view), provisional_key)) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return std::nullopt;
  return std::string(uri);
}

}  // namespace corvane::platform::linux_desktop
