#pragma once
// Running work on the UI (event-loop) thread from any thread.

#include <functional>

namespace corvane::platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues `work` for the UI thread; false (and `work` dropped unrun) when
  // the loop is gone. Safe from any thread.
  virtual bool run_on_ui(std::function<void()> work) = 0;
};

}  // namespace corvane::platform
