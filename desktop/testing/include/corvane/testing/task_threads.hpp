#pragma once
// The shared runtime as the tests run it: every task on a thread of its own,
// kept so that a test can wait until all of them have ended, those that a
// task started included. Any thread may start a task; the test thread settles.
// And a gate that tasks can be held at until the test opens it.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::testing {

class TaskThreads {
 public:
  TaskThreads() = default;
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;
  ~TaskThreads() { settle(); }

  // What a test sets `Application::spawn_blocking` to.
  std::function<void(std::function<void()>)> spawner() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back(std::move(work));
    };
  }

  // Returns once every task started so far, and every task they started, has ended.
  void settle() {
    while (true) {
      std::thread task;
      {
        std::lock_guard lock(mutex_);
        if (threads_.empty()) return;
        task = std::move(threads_.front());
        threads_.erase(threads_.begin());
      }
      task.join();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// Something a test opens once; whoever waits on it waits until then.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace corvane::testing
