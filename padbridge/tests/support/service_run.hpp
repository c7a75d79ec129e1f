#pragma once
// The whole service on a thread of its own, its messages collected, as the
// robot's service manager would run it: stopped with SIGTERM (sent to that
// thread), its exit status kept. A service still running when the object
// goes is stopped.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "padbridge/input_system.hpp"

namespace padbridge_test {

class ServiceRun {
 public:
  explicit ServiceRun(padbridge::InputSystem& system);
  ~ServiceRun();
  ServiceRun(const ServiceRun&) = delete;
  ServiceRun& operator=(const ServiceRun&) = delete;

  // Waits until the messages hold `text` `times` times; false when the
  // service ended first or the guard time passed.
  bool wait_for(const std::string& text, int times = 1);
  // SIGTERM (or `signal`), once the service listens for it.
  void stop(int signal = SIGTERM);
  // The exit status; -1 when the service did not end within the guard time.
  int wait_exit();
  std::string output() const;
  // How often `text` stands in the messages.
  int count(const std::string& text) const;

 private:
  void read_messages(int fd);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool closed_ = false;
  std::optional<int> status_;
  std::thread reader_;
  std::thread service_;
};

}  // namespace padbridge_test
