/*
 * Runs the calls that may wait on files on a thread of their own, so that a connection's thread
 * can serve others meanwhile. runs_on_file_worker() names the methods, and call_on_file_worker()
 * runs handle_call() over there and resumes with its response. The pool has a single thread, so
 * these calls run one after another and their file edits do not overlap.
 */
#include "gaitd/api/server_file_worker.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <exception>
#include <functional>
#include <utility>

#include "gaitd/api/server_dispatch.hpp"
#include "gaitd/coroutine/await_elsewhere.hpp"

namespace gaitd {

namespace {

asio::thread_pool& file_worker() {
  // Left running at exit on purpose: joining could wait on a held lock.
  static auto* const worker = new asio::thread_pool(1);
  return *worker;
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
    default:
      return false;
  }
}

asio::awaitable<zorl::Result<rpc::Response>> call_on_file_worker(
    std::shared_ptr<SharedState> shared, std::shared_ptr<Intents> intents, rpc::Id id,
    rpc::Method method) {
  std::function<zorl::Result<void>(std::function<void()>)> on_the_worker =
      [](std::function<void()> job) -> zorl::Result<void> {
    asio::post(file_worker(), std::move(job));
    return {};
  };
  // The job owns its pointers, id and method, so nothing it uses depends on the caller's
  // variables.
  std::function<zorl::Result<rpc::Response>()> work =
      [shared = std::move(shared), intents = std::move(intents), id = std::move(id),
       method = std::move(method)]() -> zorl::Result<rpc::Response> {
    // An exception must not leave the job, where no caller on the pool's thread could turn it into
    // a result.
    try {
      return handle_call(*shared, *intents, id, method);
    } catch (const std::exception& e) {
      // As on a connection's own thread: the connection ends with the text.
      return zorl::fail(e.what());
    }
  };
  auto outcome =
      co_await await_elsewhere<rpc::Response>(std::move(on_the_worker), std::move(work), {});
  co_return outcome;
}

}  // namespace gaitd
