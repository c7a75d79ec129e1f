/*
 * Accepts local socket connections until stopped and runs each one as a detached coroutine on a
 * worker's executor. Failures go to a rate-limited log, and a lack of resources also adds a pause
 * before the next try. stop() wakes whichever wait is pending, and run() then sees the flag and
 * returns.
 */
#include "gaitd/process/accept_loop.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>

#include "gaitd/api/connection_server.hpp"
#include "gaitd/api/worker_pool.hpp"
#include "gaitd/coroutine/nothrow_await.hpp"

namespace gaitd {

namespace {

using Socket = asio::local::stream_protocol::socket;

// Accepting again at once would fail the same way until something is freed.
bool out_of_resources(const asio::error_code& error) {
  // Errno values only have their meaning in the system category; the same number elsewhere is
  // another error.
  if (error.category() != asio::error::get_system_category()) return false;
  const int code = error.value();
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

// Everything is taken by value, because this coroutine runs on after the loop iteration that
// spawned it.
asio::awaitable<void> serve_counted(Socket socket, std::shared_ptr<SharedState> shared,
                                    std::shared_ptr<Intents> intents,
                                    std::shared_ptr<std::atomic<std::size_t>> live) {
  co_await serve_connection(std::move(socket), std::move(shared), std::move(intents));
  live->fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace

AcceptLoop::AcceptLoop(asio::local::stream_protocol::acceptor& acceptor, WorkerPool& workers,
                       std::shared_ptr<SharedState> shared, std::shared_ptr<Intents> intents)
    : acceptor_(acceptor),
      workers_(workers),
      shared_(std::move(shared)),
      intents_(std::move(intents)),
      retry_(acceptor.get_executor()),
      failures_(zorl::MonotonicClock::instance()) {}

asio::awaitable<void> AcceptLoop::run() {
  for (;;) {
    // No temporary crosses the co_await: g++ 12 may destroy it twice.
    asio::error_code error;
    const asio::any_io_executor worker = workers_.next();
    Socket socket =
        co_await acceptor_.async_accept(worker, asio::redirect_error(asio::use_awaitable, error));
    // Checked before the error, as closing the acceptor ends the pending accept with one, which is
    // not a failure to log.
    if (stopped_) co_return;
    if (error) {
      failures_.failed(error.message());
      if (out_of_resources(error)) {
        retry_.expires_after(kAcceptRetryDelay);
        co_await retry_.async_wait(nothrow);
        if (stopped_) co_return;
      }
      continue;
    }
    failures_.accepted();
    // Counted before the spawn, so a connection is included even before its coroutine first runs.
    live_->fetch_add(1, std::memory_order_acq_rel);
    // Fetched before the socket is moved into the coroutine's arguments.
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_counted(std::move(socket), shared_, intents_, live_),
                   asio::detached);
  }
}

void AcceptLoop::stop() {
  // Set first, so the waits woken by the close and the cancel below find it.
  stopped_ = true;
  asio::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
}

}  // namespace gaitd
