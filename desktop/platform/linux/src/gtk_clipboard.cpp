/*
 * Reads and writes lists of files on the desktop clipboard, with the GTK calls made on the UI
 * thread. A read is answered later through its callback, while a write from another thread blocks
 * until the loop has done it. Written files are kept as two ready texts, which the clipboard holds
 * and gives out whenever another program asks for one of them.
 */
#include "corvane/platform/linux/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <future>

namespace corvane::platform::linux_desktop {
namespace {

struct Offered {
  std::string uri_list;     // "file:///a\r\nfile:///b\r\n"
  std::string copied_files;  // "copy\nfile:///a\nfile:///b"
};

enum Target : guint { uri_list, copied_files };

}  // namespace

// Runs the work at once when already on the UI thread; from elsewhere it queues the work and waits
// for the result through a promise shared with the queued copy.
template <class T>
Result<T> GtkFileClipboard::on_ui(std::function<Result<T>()> work) {
  if (std::this_thread::get_id() == ui_thread_) return work();
  auto done = std::make_shared<std::promise<Result<T>>>();
  auto result = done->get_future();
  if (!app_.run_on_ui([work, done] { done->set_value(work()); })) return corvane::fail("the desktop has ended");
  try {
    return result.get();
  } catch (const std::future_error&) {
    return corvane::fail("the desktop has ended");
  }
}

void GtkFileClipboard::read_files(FilesRead done) {
  auto held = std::make_shared<FilesRead>(std::move(done));
  const auto request = [held] {
    // Asked, not waited for: the answer comes back through the loop.
    gtk_clipboard_request_uris(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, gchar** uris, gpointer data) {
          const std::unique_ptr<std::shared_ptr<FilesRead>> done(
              static_cast<std::shared_ptr<FilesRead>*>(data));
          std::vector<std::string> files;
          // GTK frees `uris` after this returns.
          for (gchar** uri = uris; uri && *uri; ++uri) {
            // Entries that are not local files are skipped, so a mixed list gives only its local
            // ones, and none at all gives an empty list.
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
              files.emplace_back(path);
              g_free(path);
            }
          }
          (**done)(std::move(files));
        },
        new std::shared_ptr<FilesRead>(held));
  };
  if (std::this_thread::get_id() == ui_thread_) return request();
  if (!app_.run_on_ui(request)) (*held)(corvane::fail("the desktop has ended"));
}

Result<void> GtkFileClipboard::write_files(const std::vector<std::filesystem::path>& files) {
  auto offered = std::make_shared<Offered>();
  offered->copied_files = "copy";
  for (const auto& file : files) {
    // g_filename_to_uri refuses relative paths. One file that cannot be named fails the whole
    // write before the clipboard is touched.
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr, nullptr);
    if (!uri) return corvane::fail("not a file path: " + file.string());
    offered->uri_list += std::string(uri) + "\r\n";
    offered->copied_files += "\n" + std::string(uri);
    g_free(uri);
  }
  return on_ui<void>([offered]() -> Result<void> {
    static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, uri_list},
                                             {const_cast<gchar*>("x-special/gnome-copied-files"), 0, copied_files}};
    // The clipboard's own hold on the texts, which outlives this call: the clear callback frees it
    // when the contents are replaced.
    auto* held = new std::shared_ptr<Offered>(offered);
    const gboolean owned = gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, 2,
        [](GtkClipboard*, GtkSelectionData* selection, guint target, gpointer data) {
          const auto& offered = **static_cast<std::shared_ptr<Offered>*>(data);
          const std::string& text = target == uri_list ? offered.uri_list : offered.copied_files;
          gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                 reinterpret_cast<const guchar*>(text.data()), gint(text.size()));
        },
        [](GtkClipboard*, gpointer data) { delete static_cast<std::shared_ptr<Offered>*>(data); }, held);
    // GTK calls neither callback after a failed take, so the hold has to be freed here.
    if (!owned) {
      delete held;
      return corvane::fail("the clipboard cannot be taken");
    }
    return {};
  });
}

}  // namespace corvane::platform::linux_desktop
