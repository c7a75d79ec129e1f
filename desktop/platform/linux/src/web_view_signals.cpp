// What a window's web view and toplevel report: the web process's end, the
// page's loads, the person's close and the window's end.
#include "gtk_web_view.hpp"

namespace corvane::platform::linux_desktop {

// Whether it crashed, ran out of memory or was ended, the page's web
// process is gone: WebKitGTK has no other process whose end it reports.
gboolean GtkWebView::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                   gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  if (self->handlers_.process_failed)
    self->handlers_.process_failed(ProcessFailure::renderer_exited);
  return FALSE;
}

void GtkWebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_failed_ = false;
    // A new page never gets what was meant for the old one.
    if (const auto shared = self->shared_.lock()) shared->forget_channel_data(view);
  }
  // A failed load finishes too; it has been reported as failed already.
  if (event != WEBKIT_LOAD_FINISHED || self->load_failed_ || !self->handlers_.loaded) return;
  std::optional<int> status;
  if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view))
    if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
      if (const guint code = webkit_uri_response_get_status_code(response)) status = int(code);
  const char* uri = webkit_web_view_get_uri(view);
  self->handlers_.loaded(uri ? uri : "", status);
}

gboolean GtkWebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  self->load_failed_ = true;
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  if (self->handlers_.load_failed) self->handlers_.load_failed(uri ? uri : "", cancelled);
  return FALSE;  // WebKit's own error page stays
}

gboolean GtkWebView::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  return self->handlers_.close_requested && !self->handlers_.close_requested();
}

void GtkWebView::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  self->drop_popup();
  self->drops_.reset();
  self->window_ = nullptr;
  self->view_ = nullptr;
  auto keep = self->shared_from_this();
  const auto shared = self->shared_.lock();
  if (shared) shared->windows.erase(self->label_);
  if (self->handlers_.destroyed) self->handlers_.destroyed();
  // The desktop's default: the program ends with its last window.
  if (shared && shared->windows.empty()) shared->app.quit();
}

}  // namespace corvane::platform::linux_desktop
