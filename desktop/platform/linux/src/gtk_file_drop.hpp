#pragma once
// Files the person drops on a web view, taken before its page gets them:
// their full paths go to `dropped`, and the web view neither opens them nor
// hands them to the page's own drop handling. Drops of anything else (text,
// web links) are left to the web view. UI thread.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::platform::linux_desktop {

class FileDropTarget {
 public:
  using Dropped = std::function<void(std::vector<std::string> paths)>;
  // Takes the file drops of `view` for as long as this object lives.
  FileDropTarget(GtkWidget* view, Dropped dropped);
  ~FileDropTarget();
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

 private:
  static void on_data(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                      GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                          gpointer self);
  void follow(GdkDragContext* context);
  void hand_over(GdkDragContext* context, guint time);

  GtkWidget* view_;
  Dropped dropped_;
  // The drag last heard of (held, so that its address names no other), its
  // files once its data came (the web view asks for it while the drag
  // moves; empty when it names anything but local files), and whether its
  // drop waits for them.
  GdkDragContext* context_ = nullptr;
  bool data_seen_ = false;
  std::vector<std::string> paths_;
  bool drop_waiting_ = false;
};

}  // namespace corvane::platform::linux_desktop
