// Pictures of a window's page.
#include "gtk_web_view.hpp"

namespace corvane::platform::linux_desktop {

void WebWindows::snapshot_png(const std::string& label, const std::string& file,
                              std::function<void(Result<void>)> done) {
  const auto it = shared_->windows.find(label);
  if (it == shared_->windows.end() || !it->second->view())
    return done(corvane::fail("no such window"));
  struct Pending {
    std::string file;
    std::function<void(Result<void>)> done;
  };
  webkit_web_view_get_snapshot(
      it->second->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          const std::string text = error ? error->message : "no picture";
          if (error) g_error_free(error);
          return pending->done(corvane::fail(text));
        }
        const auto status = cairo_surface_write_to_png(surface, pending->file.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS)
          return pending->done(corvane::fail("cannot write the picture"));
        pending->done({});
      },
      new Pending{file, std::move(done)});
}

}  // namespace corvane::platform::linux_desktop
