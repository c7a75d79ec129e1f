#pragma once
// Threads that work beside the control loop (sound writers, readers,
// workers). The control thread runs at real-time priority and a thread it
// started with std::thread would inherit that; a helper thread starts with
// default scheduling (SCHED_OTHER, priority 0) whoever creates it.
//
// `name` is given to the thread (at most 15 bytes are kept). Starting fails
// with the system's reason when no thread can be made. The body must not
// throw. A HelperThread is owned by one thread at a time; destroying one
// that was neither joined nor detached joins it.
#include <pthread.h>

#include <expected>
#include <functional>
#include <string>
#include <system_error>

namespace zorl {

class HelperThread {
 public:
  static std::expected<HelperThread, std::error_code> start(std::string name,
                                                            std::move_only_function<void()> body);

  HelperThread() = default;
  ~HelperThread();
  HelperThread(HelperThread&& other) noexcept;
  HelperThread& operator=(HelperThread&& other) noexcept;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  bool joinable() const { return running_; }
  void join();
  void detach();

 private:
  pthread_t thread_{};
  bool running_ = false;
};

// Starts a helper thread and lets it run on its own.
std::expected<void, std::error_code> start_detached(std::string name,
                                                    std::move_only_function<void()> body);

}  // namespace zorl
