// A child program whose lines are read, each stamped when it arrived, by a
// thread of its own: the benchmark's applications say "ready" and "down" on
// their standard output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.hpp"

namespace corvane::bench {

class StampedChild {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StampedChild(std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    child_.emplace(std::move(args), out[1]);
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      std::string line;
      char c = 0;
      while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        std::lock_guard lock(mutex_);
        lines_.emplace_back(std::move(line), Clock::now());
        line.clear();
        arrived_.notify_all();
      }
      close(fd);
    });
  }
  ~StampedChild() {
    child_.reset();
    if (reader_.joinable()) reader_.join();
  }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // The next line and when it came; nothing within 30 s.
  std::optional<std::pair<std::string, Clock::time_point>> next() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return !lines_.empty(); }))
      return std::nullopt;
    auto line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  void forget_lines() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::optional<platform::linux_desktop::Child> child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::pair<std::string, Clock::time_point>> lines_;
};

}  // namespace corvane::bench
