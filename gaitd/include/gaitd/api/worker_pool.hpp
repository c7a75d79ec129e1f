#pragma once
// The threads that serve connections: one single-threaded event loop per
// worker, one worker per processor. A connection is dealt to one worker and
// stays there, so its reads, handler and writes run on one thread with no
// hand-off between threads.
//
// Threads: built, dealt from and stopped by one thread (the main thread's
// accept loop); each worker's loop runs on its own thread until `stop`.
// Building fails only when a thread or an event loop cannot be made.
#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "zorl/error.hpp"

namespace gaitd {

class WorkerPool {
 public:
  // `count` workers, at least one.
  static zorl::Result<std::unique_ptr<WorkerPool>> start(std::size_t count);
  // One per available processor.
  static std::size_t default_count();

  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The next worker's executor, round-robin.
  asio::any_io_executor next();
  std::size_t size() const { return workers_.size(); }
  // Stops every loop (tasks still running are dropped with it) and joins the
  // threads; called again, does nothing.
  void stop();

 private:
  struct Worker {
    asio::io_context loop{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep_running{loop.get_executor()};
    std::thread thread;
  };
  WorkerPool() = default;

  std::vector<std::unique_ptr<Worker>> workers_;
  std::size_t next_ = 0;
};

}  // namespace gaitd
