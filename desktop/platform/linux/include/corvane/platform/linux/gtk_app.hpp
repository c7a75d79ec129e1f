#pragma once
// The GTK main loop of the program: the UI thread is the thread that calls
// `run`. `run_on_ui` may be called from any thread while the object exists.

#include <atomic>
#include <memory>

#include "corvane/error.hpp"
#include "corvane/platform/event_loop.hpp"

namespace corvane::platform::linux_desktop {

class GtkApp final : public EventLoop {
 public:
  // Fails when no display can be opened.
  static Result<std::unique_ptr<GtkApp>> open();
  ~GtkApp() override;

  bool run_on_ui(std::function<void()> work) override;
  // Runs until `quit`; on the thread that opened the app.
  void run();
  void quit();

 private:
  GtkApp() = default;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace corvane::platform::linux_desktop
