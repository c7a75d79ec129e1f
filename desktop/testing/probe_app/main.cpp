// corvane_probe_app: a small GTK 3 application for the computer-control
// tests to find and operate. Options: --title T, --x X, --y Y, --width W,
// --height H (the window's place and inner size), --second-window (one more
// window of the same program, titled "T 2", beside the first). It prints
// one line per thing it received on its standard output:
//   ready <window id>...   once every window is on the screen
//   pressed <count>        the button "Press" was clicked
//   entry <text>           the entry's text changed
//   password <length>      the password entry changed (never its text)
//   button down <n>        a pointer button went down over one of its windows
//   button up <n>          and up again
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string title = "Probe";
  int x = 100, y = 100, width = 400, height = 300;
  bool second_window = false;
};

struct Probe {
  std::vector<GtkWidget*> windows;
  int shown = 0;
  int presses = 0;
  GtkWidget* count = nullptr;
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const bool has_value = i + 1 < argc;
    if (name == "--second-window")
      options.second_window = true;
    else if (name == "--title" && has_value)
      options.title = argv[++i];
    else if (name == "--x" && has_value)
      options.x = std::atoi(argv[++i]);
    else if (name == "--y" && has_value)
      options.y = std::atoi(argv[++i]);
    else if (name == "--width" && has_value)
      options.width = std::atoi(argv[++i]);
    else if (name == "--height" && has_value)
      options.height = std::atoi(argv[++i]);
  }
  return options;
}

// Every event passes here before GTK's own handling, so that a press the
// widgets keep to themselves is told too.
void tell_buttons(GdkEvent* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE)
    say(std::string(event->type == GDK_BUTTON_PRESS ? "button down " : "button up ") +
        std::to_string(event->button.button));
  gtk_main_do_event(event);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  if (++probe.shown != static_cast<int>(probe.windows.size())) return FALSE;
  std::string line = "ready";
  for (GtkWidget* window : probe.windows)
    line += " " + std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
  say(line);
  return FALSE;
}

GtkWidget* make_window(Probe& probe, const std::string& title, int x, int y, int width, int height,
                       bool controls) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_move(GTK_WINDOW(window), x, y);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), &probe);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(window), box);
  if (controls) {
    probe.count = gtk_label_new("presses: 0");
    gtk_box_pack_start(GTK_BOX(box), probe.count, FALSE, FALSE, 0);
    GtkWidget* press = gtk_button_new_with_label("Press");
    g_signal_connect(press, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       auto& probe = *static_cast<Probe*>(data);
                       ++probe.presses;
                       const std::string text = "presses: " + std::to_string(probe.presses);
                       gtk_label_set_text(GTK_LABEL(probe.count), text.c_str());
                       say("pressed " + std::to_string(probe.presses));
                     }),
                     &probe);
    gtk_box_pack_start(GTK_BOX(box), press, FALSE, FALSE, 0);
    GtkWidget* entry = gtk_entry_new();
    g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer) {
                       say(std::string("entry ") + gtk_entry_get_text(GTK_ENTRY(editable)));
                     }),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    GtkWidget* password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(password), GTK_INPUT_PURPOSE_PASSWORD);
    g_signal_connect(
        password, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer) {
          say("password " + std::to_string(gtk_entry_get_text_length(GTK_ENTRY(editable))));
        }),
        nullptr);
    gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);
    GtkWidget* inactive = gtk_button_new_with_label("Unavailable");
    gtk_widget_set_sensitive(inactive, FALSE);
    gtk_box_pack_start(GTK_BOX(box), inactive, FALSE, FALSE, 0);
  } else {
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(title.c_str()), FALSE, FALSE, 0);
  }
  probe.windows.push_back(window);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  // Only the X backend has the window ids the tests look for.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("corvane_probe_app: no display\n", stderr);
    return 1;
  }
  gdk_event_handler_set(tell_buttons, nullptr, nullptr);
  const Options options = read_options(argc, argv);
  Probe probe;
  make_window(probe, options.title, options.x, options.y, options.width, options.height, true);
  if (options.second_window)
    make_window(probe, options.title + " 2", options.x + options.width + 20, options.y,
                options.width, options.height, false);
  for (GtkWidget* window : probe.windows) gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
