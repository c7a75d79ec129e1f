#include "corvane/host/blocking_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace corvane::host {

BlockingPool::BlockingPool(std::size_t threads, std::string name) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t index = 0; index < threads; ++index)
    thread_names_.push_back((name + "-" + std::to_string(index + 1)).substr(0, 15));
  running_names_.resize(threads);
  threads_.reserve(threads);
  try {
    for (std::size_t index = 0; index < threads; ++index) {
      threads_.emplace_back([this, index] { serve(index); });
      pthread_setname_np(threads_.back().native_handle(), thread_names_[index].c_str());
    }
  } catch (...) {
    stop();  // the threads made so far end before the failure goes on
    throw;
  }
}

BlockingPool::~BlockingPool() {
  stop();
}

bool BlockingPool::submit(std::function<void()> work, Escape on_escape, std::string name) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back({std::move(work), std::move(on_escape), std::move(name)});
  }
  wake_.notify_one();
  return true;
}

bool BlockingPool::close_queue() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // What a dropped task holds (a reply among it) goes away here, outside the lock.
  dropped.clear();
  const auto self = std::this_thread::get_id();
  return std::ranges::any_of(threads_,
                             [self](const auto& thread) { return thread.get_id() == self; });
}

void BlockingPool::stop() {
  // A task of the pool's own cannot wait for its own thread; the owner's
  // later stop (or the destructor) joins them all.
  if (close_queue()) return;
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

std::vector<std::string> BlockingPool::stop_within(std::chrono::milliseconds grace) {
  const bool own_thread = close_queue();
  std::vector<std::string> still_running;
  std::vector<std::size_t> idle;
  {
    std::unique_lock lock(mutex_);
    if (!own_thread && idle_.wait_for(lock, grace, [this] { return running_ == 0; })) {
      lock.unlock();
      stop();
      return {};
    }
    for (std::size_t index = 0; index < running_names_.size(); ++index)
      if (running_names_[index].empty())
        idle.push_back(index);
      else
        still_running.push_back(running_names_[index]);
  }
  // A thread without a task finds the queue closed and empty and returns:
  // only the ones still running a task are left.
  if (!own_thread)
    for (const std::size_t index : idle) threads_[index].join();
  return still_running;
}

void BlockingPool::run(Task task) {
  std::string escaped;
  try {
    task.work();
  } catch (const std::exception& error) {
    escaped = error.what();
    if (escaped.empty()) escaped = "exception";
  } catch (...) {
    escaped = "unknown exception";
  }
  if (!escaped.empty() && task.on_escape) {
    try {
      task.on_escape(escaped);
      return;
    } catch (...) {
    }
  }
  if (!escaped.empty()) std::fprintf(stderr, "后台任务异常结束：%s\n", escaped.c_str());
}

void BlockingPool::serve(std::size_t index) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
      running_names_[index] = task.name.empty() ? thread_names_[index] : task.name;
    }
    run(std::move(task));
    {
      std::lock_guard lock(mutex_);
      --running_;
      running_names_[index].clear();
    }
    idle_.notify_all();
  }
}

std::size_t BlockingPool::usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

std::size_t BlockingPool::program_size() {
  return std::max<std::size_t>(8, 4 * usable_cpus());
}

}  // namespace corvane::host
