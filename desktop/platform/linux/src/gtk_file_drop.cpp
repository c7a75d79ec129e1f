#include "gtk_file_drop.hpp"

#include <utility>

namespace corvane::platform::linux_desktop {
namespace {

GdkAtom uri_list_target() {
  return gdk_atom_intern_static_string("text/uri-list");
}

bool offers_uri_list(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  return false;
}

// The local files a URI list names; nothing unless every entry is one.
std::vector<std::string> local_files(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (!path) {
      paths.clear();
      break;
    }
    paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

FileDropTarget::FileDropTarget(GtkWidget* view, Dropped dropped)
    : view_(view), dropped_(std::move(dropped)) {
  // Ahead of the web view's own handlers, which run last.
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drop), this);
}

FileDropTarget::~FileDropTarget() {
  g_signal_handlers_disconnect_by_data(view_, this);
  if (context_) g_object_unref(context_);
}

void FileDropTarget::follow(GdkDragContext* context) {
  if (context == context_) return;
  if (context_) g_object_unref(context_);
  context_ = GDK_DRAG_CONTEXT(g_object_ref(context));
  data_seen_ = false;
  paths_.clear();
  drop_waiting_ = false;
}

void FileDropTarget::on_data(GtkWidget* view, GdkDragContext* context, gint, gint,
                             GtkSelectionData* data, guint, guint time, gpointer self) {
  auto& target = *static_cast<FileDropTarget*>(self);
  if (gtk_selection_data_get_target(data) != uri_list_target()) return;
  target.follow(context);
  target.data_seen_ = true;
  target.paths_ = local_files(data);
  if (!target.drop_waiting_) return;
  // The data this program asked for at the drop: the web view never sees it.
  g_signal_stop_emission_by_name(view, "drag-data-received");
  if (!target.paths_.empty()) return target.hand_over(context, time);
  target.drop_waiting_ = false;
  gtk_drag_finish(context, FALSE, FALSE, time);
}

gboolean FileDropTarget::on_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                                 gpointer self) {
  auto& target = *static_cast<FileDropTarget*>(self);
  if (!offers_uri_list(context)) return FALSE;
  target.follow(context);
  if (target.data_seen_) {
    // Links and other addresses are the web view's business.
    if (target.paths_.empty()) return FALSE;
    target.hand_over(context, time);
    return TRUE;
  }
  // Not asked for while the drag moved: asked for now, handed over when it comes.
  target.drop_waiting_ = true;
  gtk_drag_get_data(view, context, uri_list_target(), time);
  return TRUE;
}

void FileDropTarget::hand_over(GdkDragContext* context, guint time) {
  auto paths = std::exchange(paths_, {});
  data_seen_ = false;
  drop_waiting_ = false;
  gtk_drag_finish(context, TRUE, FALSE, time);
  dropped_(std::move(paths));
}

}  // namespace corvane::platform::linux_desktop
