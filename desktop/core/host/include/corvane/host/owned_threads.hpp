#pragma once
// The program's long-lived threads (a connection's, a watcher's), each named
// and with a 2 MiB stack, and all joined by their owner. Whoever starts such
// a thread also adds, once, a wake: what makes its threads return promptly
// (a stop signal fired, a channel closed). `stop` takes no more threads,
// calls every wake in the reverse order of adding, then joins every thread;
// a thread a wake leads to start meanwhile is refused like any later one.
// Threads that have ended are joined at the next start, so a run with many
// connections keeps no more than the ones still running.
//
// Any thread may start threads; `stop` is called from a thread that is none
// of them (the program's main thread on the way out).

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::host {

inline constexpr const char* threads_stopped = "the program is ending";

class OwnedThreads {
 public:
  OwnedThreads() = default;
  ~OwnedThreads();  // stops
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Fails with the system's description, or with `threads_stopped` once the
  // stop has begun (`body` then never runs).
  Result<void> start(const std::string& name, std::function<void()> body);
  void add_wake(std::function<void()> wake);
  // Idempotent.
  void stop();
  // Started and not yet joined; those that ended by themselves included.
  std::size_t count();

 private:
  struct Running;
  void join_ended();

  std::mutex mutex_;
  bool stopped_ = false;
  std::vector<std::shared_ptr<Running>> threads_;
  std::vector<std::function<void()>> wakes_;
};

}  // namespace corvane::host
