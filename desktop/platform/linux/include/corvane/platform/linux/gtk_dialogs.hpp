#pragma once
// GTK dialogs. Message dialogs are non-modal windows whose answer arrives
// through the loop; a question is centred, raised and given the focus,
// with an owner or without. File choosers are the desktop's native ones,
// shown on the UI thread while the calling worker waits. A chooser accepted
// on a place that is no local file (a remote location of the file manager)
// fails as `not_a_path`; one that the loop could not show fails as
// `not_shown`.

#include "corvane/platform/dialogs.hpp"
#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/web_view.hpp"

namespace corvane::platform::linux_desktop {

class GtkDialogs final : public Dialogs {
 public:
  // Owners are looked up by label in `windows` (UI thread only).
  GtkDialogs(GtkApp& app, const Windows& windows) : app_(app), windows_(windows) {}
  Result<void> message(const MessageDialog& dialog,
                       std::function<void(std::optional<std::size_t>)> answer) override;
  FileChoice save_file(const FileDialog& dialog) override;
  FileChoice open_file(const FileDialog& dialog) override;

 private:
  FileChoice choose(const FileDialog& dialog, bool save);
  GtkApp& app_;
  const Windows& windows_;
};

}  // namespace corvane::platform::linux_desktop
