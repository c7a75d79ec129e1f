#pragma once
// Work that must not run on a connection's loop (file writes, a child
// program), handed to another thread and awaited without blocking the loop.
//
// The other thread never touches the caller's executor: the runtime may be
// gone by the time it lets go of its share, so the outcome comes back
// through an eventfd the awaiting coroutine waits on.
#include <unistd.h>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "gaitd/coroutine/nothrow_await.hpp"
#include "zorl/error.hpp"
#include "zorl/notifier.hpp"
#include "zorl/swap_cell.hpp"

namespace gaitd {

// `start(job)` hands `job` to another thread, failing when it cannot.
// `work` runs there once; its outcome is the answer. A failure to set up
// the hand-off or to start is `setup_prefix` and the system's text.
// Callers pass named values, not temporaries: g++ 12 can destroy a
// temporary of a co_await expression twice.
template <class T>
asio::awaitable<zorl::Result<T>> await_elsewhere(
    std::function<zorl::Result<void>(std::function<void()>)> start,
    std::function<zorl::Result<T>()> work, std::string setup_prefix = {}) {
  auto done = zorl::Notifier::create();
  if (!done) co_return zorl::fail(setup_prefix + done.error().text);
  const int fd = ::dup((*done)->native_handle());
  if (fd < 0)
    co_return zorl::fail(setup_prefix + std::error_code(errno, std::system_category()).message());
  asio::posix::stream_descriptor wake(co_await asio::this_coro::executor, fd);

  struct Pending {
    zorl::SwapCell<zorl::Result<T>> outcome;
    std::shared_ptr<zorl::Notifier> done;
  };
  auto pending = std::make_shared<Pending>();
  pending->done = std::move(*done);
  const auto started = start([pending, work = std::move(work)] {
    pending->outcome.emplace(work());
    pending->done->notify();
  });
  if (!started) co_return zorl::fail(setup_prefix + started.error().text);
  for (;;) {
    const auto [error] =
        co_await wake.async_wait(asio::posix::stream_descriptor::wait_read, nothrow);
    if (error) co_return zorl::fail(error.message());
    if (pending->done->try_take()) break;
  }
  co_return *pending->outcome.load();
}

}  // namespace gaitd
