#include "service_run.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "padbridge/console.hpp"
#include "padbridge/service.hpp"

namespace padbridge_test {

namespace {
constexpr auto kServiceWaitGuard = std::chrono::seconds(30);
constexpr char kListening[] = "waiting for ";

int occurrences(const std::string& haystack, const std::string& needle) {
  int found = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++found;
  }
  return found;
}
}  // namespace

ServiceRun::ServiceRun(padbridge::InputSystem& system) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe for the service's messages";
    return;
  }
  reader_ = std::thread([this, fd = ends[0]] { read_messages(fd); });
  service_ = std::thread([this, &system, fd = ends[1]] {
    padbridge::Console console(fd);
    int status = padbridge::run_service(system, console);
    close(fd);
    std::lock_guard lock(mutex_);
    status_ = status;
    changed_.notify_all();
  });
}

ServiceRun::~ServiceRun() {
  if (service_.joinable()) {
    bool ended;
    {
      std::lock_guard lock(mutex_);
      ended = status_.has_value();
    }
    if (!ended) stop();
    service_.join();
  }
  if (reader_.joinable()) reader_.join();
}

void ServiceRun::read_messages(int fd) {
  char buffer[4096];
  for (;;) {
    ssize_t length = read(fd, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    if (length <= 0) {
      closed_ = true;
      changed_.notify_all();
      break;
    }
    output_.append(buffer, static_cast<std::size_t>(length));
    changed_.notify_all();
  }
  close(fd);
}

bool ServiceRun::wait_for(const std::string& text, int times) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kServiceWaitGuard,
                    [&] { return occurrences(output_, text) >= times || closed_; });
  return occurrences(output_, text) >= times;
}

void ServiceRun::stop(int signal) {
  // Before its handler is in, SIGTERM would end the whole test program.
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kServiceWaitGuard,
                      [&] { return output_.find(kListening) != std::string::npos || closed_; });
    if (status_) return;
  }
  pthread_kill(service_.native_handle(), signal);
}

int ServiceRun::wait_exit() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kServiceWaitGuard, [&] { return status_.has_value() && closed_; });
  return status_.value_or(-1);
}

std::string ServiceRun::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

int ServiceRun::count(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return occurrences(output_, text);
}

}  // namespace padbridge_test
