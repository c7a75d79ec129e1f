#include "gaitd/api/server_file_worker.hpp"

#include <unistd.h>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "gaitd/api/nothrow_await.hpp"
#include "gaitd/api/server_dispatch.hpp"
#include "zorl/notifier.hpp"
#include "zorl/swap_cell.hpp"

namespace gaitd {

namespace {

asio::thread_pool& file_worker() {
  // Left running at exit on purpose: joining could wait on a held lock.
  static auto* const worker = new asio::thread_pool(1);
  return *worker;
}

// What the worker hands back. The worker never touches the caller's
// executor: the runtime may be gone by the time the worker lets go of its
// share, so the answer comes back through an eventfd the caller waits on.
struct PendingCall {
  zorl::SwapCell<zorl::Result<rpc::Response>> outcome;
  std::shared_ptr<zorl::Notifier> done;
};

}  // namespace

bool runs_on_file_worker(rpc::MethodId id) {
  switch (id) {
    case rpc::MethodId::robot_load_policy:
    case rpc::MethodId::robot_skills:
    case rpc::MethodId::robot_set_skill:
    case rpc::MethodId::robot_remove_skill:
    case rpc::MethodId::pad_bindings:
    case rpc::MethodId::pad_bind:
      return true;
    default:
      return false;
  }
}

asio::awaitable<zorl::Result<rpc::Response>> call_on_file_worker(
    std::shared_ptr<SharedState> shared, std::shared_ptr<Intents> intents, rpc::Id id,
    rpc::Method method) {
  auto done = zorl::Notifier::create();
  if (!done) co_return zorl::fail(done.error());
  const int fd = ::dup((*done)->native_handle());
  if (fd < 0) co_return zorl::fail(std::error_code(errno, std::system_category()).message());
  asio::posix::stream_descriptor wake(co_await asio::this_coro::executor, fd);

  auto pending = std::make_shared<PendingCall>();
  pending->done = std::move(*done);
  asio::post(file_worker(), [pending, shared = std::move(shared), intents = std::move(intents),
                             id = std::move(id), method = std::move(method)] {
    try {
      pending->outcome.emplace(handle_call(*shared, *intents, id, method));
    } catch (const std::exception& e) {
      // As on a connection's own thread: the connection ends with the text.
      pending->outcome.emplace(zorl::fail(e.what()));
    }
    pending->done->notify();
  });

  for (;;) {
    const auto [error] =
        co_await wake.async_wait(asio::posix::stream_descriptor::wait_read, nothrow);
    if (error) co_return zorl::fail(error.message());
    if (pending->done->try_take()) break;
  }
  co_return *pending->outcome.load();
}

}  // namespace gaitd
