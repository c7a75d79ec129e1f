/*
 * Moves the RPC methods listed below off the caller's thread and onto a single worker thread. A
 * caller asks runs_on_file_worker first, then awaits call_on_file_worker, which spawns the
 * ordinary handler there and hands back its response. With one thread, these calls run one after
 * another, and a slow one delays those behind it but not the awaiting thread.
 */
#include "gaitd/server_file_worker.hpp"

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "gaitd/server_dispatch.hpp"

namespace gaitd {

namespace {

asio::thread_pool& file_worker() {
  // Left running at exit on purpose: joining could wait on a held lock.
  static auto* const worker = new asio::thread_pool(1);
  return *worker;
}

// Takes its arguments by value so that the coroutine frame owns them and keeps the shared objects
// alive until the handler returns.
asio::awaitable<rpc::Response> run_call(std::shared_ptr<SharedState> shared,
                                        std::shared_ptr<Intents> intents, rpc::Id id,
                                        rpc::Method method) {
  co_return handle_call(*shared, *intents, id, method);
}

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
    // Any method not listed is answered false, so a new one that should run on the worker has to
    // be added above.
    default:
      return false;
  }
}

asio::awaitable<rpc::Response> call_on_file_worker(std::shared_ptr<SharedState> shared,
                                                   std::shared_ptr<Intents> intents, rpc::Id id,
                                                   rpc::Method method) {
  // Named, not temporary: g++ 12 may destroy a temporary held across a
  // co_await twice.
  auto call = run_call(std::move(shared), std::move(intents), std::move(id), std::move(method));
  auto on_worker = asio::co_spawn(file_worker(), std::move(call), asio::use_awaitable);
  rpc::Response response = co_await std::move(on_worker);
  co_return response;
}

}  // namespace gaitd
