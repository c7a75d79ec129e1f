/*
 * Opens GTK, runs its main loop and moves work from other threads onto it. Queued work shares the
 * liveness flag with the app object, so it can still read the flag after that object is gone.
 */
#include "corvane/platform/linux/gtk_app.hpp"

#include <gtk/gtk.h>

namespace corvane::platform::linux_desktop {
namespace {

struct Work {
  std::function<void()> run;
  std::shared_ptr<std::atomic<bool>> alive;
};

}  // namespace

Result<std::unique_ptr<GtkApp>> GtkApp::open() {
  if (!gtk_init_check(nullptr, nullptr)) return corvane::fail("cannot open the display");
  return std::unique_ptr<GtkApp>(new GtkApp());
}

GtkApp::~GtkApp() { alive_->store(false); }

bool GtkApp::run_on_ui(std::function<void()> work) {
  if (!alive_->load()) return false;
  auto* queued = new Work{std::move(work), alive_};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* work = static_cast<Work*>(data);
        // The app may have gone between queueing and now; the work is then dropped without
        // running, though true was returned for it.
        if (work->alive->load()) work->run();
        return G_SOURCE_REMOVE;
      },
      queued, [](gpointer data) { delete static_cast<Work*>(data); });
  return true;
}

void GtkApp::run() { gtk_main(); }

void GtkApp::quit() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace corvane::platform::linux_desktop
