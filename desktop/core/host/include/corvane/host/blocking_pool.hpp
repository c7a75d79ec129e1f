#pragma once
// The program's threads for blocking work: a fixed number of named threads
// over one queue, taken in order. A task that throws ends only itself: the
// pool hands the exception's text to the task's own `on_escape` (or writes
// one line to standard error) and goes on. `stop` takes no more work, drops
// what waits in the queue unrun, lets the running tasks finish and joins
// every thread; the destructor stops too, so no thread outlives the pool.
// `stop_within` does the same but waits for the running tasks only so long,
// and then names the ones still running.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::host {

class BlockingPool {
 public:
  using Escape = std::function<void(const std::string& what)>;

  // `threads` of them (at least one), each named `name` and its number
  // (the system keeps 15 bytes of a name).
  BlockingPool(std::size_t threads, std::string name);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `work`, named `name` (what it works for) for the log; false when
  // the pool has stopped (`work` is dropped unrun). Safe from any thread, a
  // task of the pool's own among them.
  bool submit(std::function<void()> work, Escape on_escape = {}, std::string name = {});
  // Idempotent. From a task of the pool's own it only stops the taking and
  // returns; the owner's own stop (or the destructor) then joins.
  void stop();
  // Stops as `stop` does when the running tasks end within `grace` (and
  // gives nothing back); otherwise only the threads without a task are
  // joined and the names of the tasks still running are given, a nameless
  // one by its thread's name.
  std::vector<std::string> stop_within(std::chrono::milliseconds grace);
  std::size_t thread_count() const { return threads_.size(); }

  // The CPUs this process may run on (its affinity), at least one.
  static std::size_t usable_cpus();
  // The size the program uses: blocking work mostly waits (disk, processes,
  // the network), so several threads per usable CPU, and never fewer than 8.
  static std::size_t program_size();

 private:
  struct Task {
    std::function<void()> work;
    Escape on_escape;
    std::string name;
  };
  void serve(std::size_t index);
  static void run(Task task);
  // Takes no more work and drops what waits; true when called from a thread
  // of the pool's own.
  bool close_queue();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::size_t running_ = 0;
  std::condition_variable idle_;
  std::vector<std::string> thread_names_;
  std::vector<std::string> running_names_;  // per thread; empty while it waits
  std::vector<std::thread> threads_;
};

}  // namespace corvane::host
