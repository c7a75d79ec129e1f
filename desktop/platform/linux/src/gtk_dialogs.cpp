/*
 * Shows message boxes and file choosers over the window that a dialog names. A message box is set
 * up on the calling thread, which has to be the UI thread, and its answer comes later through a
 * callback. A file choice is queued to the UI loop instead, and the caller blocks on a promise
 * until the person has chosen or dismissed the chooser.
 */
#include "corvane/platform/linux/gtk_dialogs.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <future>

namespace corvane::platform::linux_desktop {
namespace {

// Finds the GTK window by comparing X11 window ids with the handle stored for the label. An empty
// or unknown label, a window not yet realized or a display other than X11 gives null, and the
// dialog then opens without an owner.
GtkWindow* owner_of(const Windows& windows, const std::string& label) {
  if (label.empty()) return nullptr;
  const auto window = windows.find(label);
  if (!window || !window->native_handle()) return nullptr;
  for (GList* item = gtk_window_list_toplevels(); item; item = item->next) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(item->data));
    if (native && GDK_IS_X11_WINDOW(native) &&
        gdk_x11_window_get_xid(native) == window->native_handle())
      return GTK_WINDOW(item->data);
  }
  return nullptr;
}

GtkMessageType message_type(MessageDialog::Kind kind) {
  switch (kind) {
    case MessageDialog::Kind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageDialog::Kind::error:
      return GTK_MESSAGE_ERROR;
    case MessageDialog::Kind::question:
      return GTK_MESSAGE_QUESTION;
    case MessageDialog::Kind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// The accepted place as a local path; a place that has none is named by its URI.
FileChoice chosen_path(GtkFileChooser* chooser) {
  if (char* name = gtk_file_chooser_get_filename(chooser)) {
    std::filesystem::path path = name;
    g_free(name);
    return path;
  }
  std::string text = "the chosen location is not a local file";
  if (char* uri = gtk_file_chooser_get_uri(chooser)) {
    text += std::string(": ") + uri;
    g_free(uri);
  }
  return std::unexpected(FileDialogFailure{FileDialogFailure::Kind::not_a_path, std::move(text)});
}

}  // namespace

// Each button's response id is its index, so with buttons Yes and No a click on No answers 1.
// GTK's own responses are negative, such as -4 for closing the box, and become an empty answer.
Result<void> GtkDialogs::message(const MessageDialog& dialog,
                                 std::function<void(std::optional<std::size_t>)> answer) {
  // The text goes in through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* widget = gtk_message_dialog_new(
      owner_of(windows_, dialog.owner_label), GTK_DIALOG_DESTROY_WITH_PARENT,
      message_type(dialog.kind), GTK_BUTTONS_NONE, "%s", dialog.text.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  const std::vector<std::string> buttons =
      dialog.buttons.empty() ? std::vector<std::string>{"OK"} : dialog.buttons;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(widget), buttons[i].c_str(), int(i));
  gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
  // Owned by the signal connection: the notify function below frees it when the widget is
  // destroyed.
  auto* held = new std::function<void(std::optional<std::size_t>)>(std::move(answer));
  g_signal_connect_data(
      widget, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        // Emptied as it is called, so that a further response cannot answer twice.
        auto& answer = *static_cast<std::function<void(std::optional<std::size_t>)>*>(data);
        if (answer)
          std::exchange(
              answer, nullptr)(response >= 0 ? std::optional<std::size_t>(response) : std::nullopt);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      held,
      [](gpointer data, GClosure*) {
        delete static_cast<std::function<void(std::optional<std::size_t>)>*>(data);
      },
      GConnectFlags(0));
  if (dialog.kind == MessageDialog::Kind::question) {
    // A question waits for the person: it must not open behind other windows.
    gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
    gtk_window_present(GTK_WINDOW(widget));
  } else {
    gtk_widget_show(widget);
  }
  return {};
}

FileChoice GtkDialogs::choose(const FileDialog& dialog, bool save) {
  auto chosen = std::make_shared<std::promise<FileChoice>>();
  auto result = chosen->get_future();
  const bool queued = app_.run_on_ui([this, dialog, save, chosen] {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        dialog.title.c_str(), owner_of(windows_, dialog.owner_label),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    // Overwrite confirmation and a suggested name only make sense when saving; GTK rejects a
    // current name in open mode.
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
      if (!dialog.suggested_name.empty())
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), dialog.suggested_name.c_str());
    }
    if (!dialog.folder.empty())
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dialog.folder.c_str());
    for (const auto& filter : dialog.filters) {
      // Starts as a floating reference that the chooser takes over, so it is not freed here. The
      // extension png becomes the pattern *.png, so extensions come without a dot.
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const auto& extension : filter.extensions)
        gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);
    }
    // Stays empty when the person dismisses the chooser, which counts as a choice and not as a
    // failure.
    FileChoice choice = std::nullopt;
    // Runs a nested main loop, so other events and queued work are still handled while the chooser
    // is open.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
      choice = chosen_path(GTK_FILE_CHOOSER(chooser));
    g_object_unref(chooser);
    chosen->set_value(std::move(choice));
  });
  const auto not_shown = std::unexpected(
      FileDialogFailure{FileDialogFailure::Kind::not_shown, "the file dialog could not be shown"});
  if (!queued) return not_shown;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return not_shown;  // the loop ended before the chooser could be shown
  }
}

FileChoice GtkDialogs::save_file(const FileDialog& dialog) {
  return choose(dialog, true);
}
FileChoice GtkDialogs::open_file(const FileDialog& dialog) {
  return choose(dialog, false);
}

}  // namespace corvane::platform::linux_desktop
