// Files dropped on a window's page.
#include "bridge_script.hpp"
#include "corvane/platform/origin.hpp"
#include "gtk_web_view.hpp"

namespace corvane::platform::linux_desktop {

void GtkWebView::files_dropped(const std::vector<std::string>& paths) {
  const auto shared = shared_.lock();
  const char* uri = webkit_web_view_get_uri(view_);
  if (!shared || !uri || !is_own_front_end(uri)) return;
  shared->dropped_files.insert(paths.begin(), paths.end());
  (void)evaluate_in_bridge(emit_script(Windows::file_drop_event, {{"paths", paths}}));
}

bool WebWindows::was_dropped(const std::string& path) const {
  return shared_->dropped_files.contains(path);
}

}  // namespace corvane::platform::linux_desktop
