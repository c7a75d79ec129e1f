#pragma once
// Files on the desktop clipboard as a "text/uri-list" (and the file
// managers' "x-special/gnome-copied-files"). The clipboard belongs to the UI
// thread: a write from a worker is carried there and waited for; a read is
// asked there and answered through the loop, never waited for in it.

#include <thread>

#include "corvane/platform/desktop_services.hpp"
#include "corvane/platform/linux/gtk_app.hpp"

namespace corvane::platform::linux_desktop {

class GtkFileClipboard final : public Clipboard {
 public:
  explicit GtkFileClipboard(GtkApp& app) : app_(app), ui_thread_(std::this_thread::get_id()) {}
  void read_files(FilesRead done) override;
  Result<void> write_files(const std::vector<std::filesystem::path>& files) override;

 private:
  template <class T>
  Result<T> on_ui(std::function<Result<T>()> work);
  GtkApp& app_;
  std::thread::id ui_thread_;
};

}  // namespace corvane::platform::linux_desktop
