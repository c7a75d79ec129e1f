// corvane_controls_app: a GTK 3 window of a known number of controls for
// the computer-control benchmarks. Options: --buttons N (buttons "B0" ...,
// ten to a row, under one entry), --x X, --y Y, --width W, --height H.
// It prints one line per thing it received on its standard output:
//   ready <window id>      once the window is on the screen
//   down                   a pointer button went down over the window
// The line is written before GTK handles the press, so its arrival is the
// moment the application received it.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Options {
  int buttons = 100;
  int x = 0, y = 0, width = 1000, height = 700;
};

Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--buttons") options.buttons = value;
    if (name == "--x") options.x = value;
    if (name == "--y") options.y = value;
    if (name == "--width") options.width = value;
    if (name == "--height") options.height = value;
  }
  return options;
}

void say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void tell_presses(GdkEvent* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS) say("down");
  gtk_main_do_event(event);
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("corvane_controls_app: no display\n", stderr);
    return 1;
  }
  gdk_event_handler_set(tell_presses, nullptr, nullptr);
  const Options options = read_options(argc, argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Controls");
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_move(GTK_WINDOW(window), options.x, options.y);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* shown, GdkEvent*, gpointer) {
                     const std::string line =
                         "ready " +
                         std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(shown)));
                     say(line.c_str());
                     return FALSE;
                   }),
                   nullptr);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), gtk_entry_new(), FALSE, FALSE, 0);
  GtkWidget* grid = gtk_grid_new();
  gtk_box_pack_start(GTK_BOX(box), grid, TRUE, TRUE, 0);
  for (int i = 0; i < options.buttons; ++i) {
    const std::string label = "B" + std::to_string(i);
    gtk_grid_attach(GTK_GRID(grid), gtk_button_new_with_label(label.c_str()), i % 10, i / 10, 1, 1);
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
