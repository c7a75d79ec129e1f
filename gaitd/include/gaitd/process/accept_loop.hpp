#pragma once
// The daemon's accept loop: takes each connection on the main thread and
// deals it to the next worker, where `serve_connection` runs it to its end.
//
// The number of connections is not limited: the loop accepts as long as the
// process has descriptors. When accepting fails for want of descriptors or
// memory (EMFILE, ENFILE, ENOBUFS, ENOMEM) the loop waits
// `kAcceptRetryDelay` before it tries again, so it never spins; the clients
// meanwhile wait in the socket's backlog and are served once connections
// that ended gave their descriptors back. Failures are logged through
// AcceptFailureLog, once when they begin and again only if they last.
//
// Threads: `run` and `stop` on the thread of the acceptor's loop; the
// connections run on the workers. The workers must outlive the loop's
// `run`, and `stop` ends it.
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "gaitd/process/accept_failure_log.hpp"

namespace gaitd {

class SharedState;
class Intents;
class WorkerPool;

inline constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

class AcceptLoop {
 public:
  AcceptLoop(asio::local::stream_protocol::acceptor& acceptor, WorkerPool& workers,
             std::shared_ptr<SharedState> shared, std::shared_ptr<Intents> intents);

  // Until `stop`.
  asio::awaitable<void> run();
  // Closes the acceptor and ends a retry wait.
  void stop();

  // Connections being served now.
  std::size_t live() const { return live_->load(std::memory_order_acquire); }

 private:
  asio::local::stream_protocol::acceptor& acceptor_;
  WorkerPool& workers_;
  std::shared_ptr<SharedState> shared_;
  std::shared_ptr<Intents> intents_;
  asio::steady_timer retry_;
  AcceptFailureLog failures_;
  // Lowered by each connection's task as it ends, on its worker.
  std::shared_ptr<std::atomic<std::size_t>> live_ = std::make_shared<std::atomic<std::size_t>>(0);
  bool stopped_ = false;
};

}  // namespace gaitd
