#pragma once
// The end-to-end tests' wait on the GTK loop: runs it until a condition
// holds, checked every 20 ms. The test thread owns the loop.

#include <functional>

#include "corvane/platform/linux/gtk_app.hpp"

namespace corvane::platform::linux_desktop {

// False when `done` never held within 90 s, a guard against a hang rather
// than a measurement.
inline bool run_until(GtkApp& app, std::function<bool()> done) {
  struct State {
    GtkApp& app;
    std::function<bool()> done;
    bool finished = false;
  } state{app, std::move(done)};
  const guint poll = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto& state = *static_cast<State*>(data);
        if (!state.done()) return G_SOURCE_CONTINUE;
        state.finished = true;
        state.app.quit();
        return G_SOURCE_REMOVE;
      },
      &state);
  const guint deadline = g_timeout_add_seconds(
      90,
      [](gpointer data) -> gboolean {
        static_cast<State*>(data)->app.quit();
        return G_SOURCE_REMOVE;
      },
      &state);
  app.run();
  if (!state.finished) g_source_remove(poll);
  g_source_remove(deadline);
  return state.finished;
}

}  // namespace corvane::platform::linux_desktop
