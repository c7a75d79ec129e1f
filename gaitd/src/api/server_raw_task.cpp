/*
 * Holds one process-wide telemetry task that can be installed from outside and started detached on
 * an executor.
 */
#include "gaitd/api/server_raw_task.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <mutex>
#include <utility>

namespace gaitd {

namespace {

std::mutex task_lock;
RawTelemetryTask installed_task;

}  // namespace

void install_raw_telemetry_task(RawTelemetryTask task) {
  std::lock_guard lock(task_lock);
  installed_task = std::move(task);
}

bool start_raw_telemetry_task(const asio::any_io_executor& executor,
                              std::shared_ptr<SharedState> shared) {
  RawTelemetryTask task;
  {
    // Only the copy is made under the lock; the task itself is called after its release.
    std::lock_guard lock(task_lock);
    task = installed_task;
  }
  if (!task) return false;
  asio::co_spawn(executor, task(std::move(shared)), asio::detached);
  return true;
}

}  // namespace gaitd
