#include "gaitd/api/worker_pool.hpp"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <exception>

namespace gaitd {

zorl::Result<std::unique_ptr<WorkerPool>> WorkerPool::start(std::size_t count) {
  std::unique_ptr<WorkerPool> pool(new WorkerPool());
  try {
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
      auto worker = std::make_unique<Worker>();
      // The loop makes its descriptors when first used; made here, a loop
      // that cannot have them fails the start instead of its thread.
      asio::steady_timer first_use(worker->loop);
      worker->thread = std::thread([&loop = worker->loop] { loop.run(); });
      pool->workers_.push_back(std::move(worker));
    }
  } catch (const std::exception& failure) {
    // The destructor stops what was started.
    return zorl::fail(failure.what());
  }
  return pool;
}

std::size_t WorkerPool::default_count() {
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::~WorkerPool() {
  stop();
}

asio::any_io_executor WorkerPool::next() {
  Worker& worker = *workers_[next_];
  next_ = (next_ + 1) % workers_.size();
  return worker.loop.get_executor();
}

void WorkerPool::stop() {
  for (auto& worker : workers_) {
    worker->keep_running.reset();
    worker->loop.stop();
  }
  for (auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

}  // namespace gaitd
