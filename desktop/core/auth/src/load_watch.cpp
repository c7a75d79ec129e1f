#include "corvane/auth/load_watch.hpp"

#include <utility>

namespace corvane::auth::auth_load {

std::optional<std::string> load_failure_text(bool success, int status) {
  if (status >= 400) return "登录服务暂时不可用（HTTP " + std::to_string(status) + "），请稍后重试";
  if (success) return std::nullopt;
  return std::string(load_failed);
}

bool LoadWatch::arm(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    armed_ = id;
  }
  changed_.notify_all();
  return true;
}

std::optional<std::uint64_t> LoadWatch::start_navigation() {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return std::nullopt;
    id = ++started_;
    armed_ = id;
  }
  changed_.notify_all();
  return id;
}

std::optional<std::string> LoadWatch::complete(bool success, int status) {
  std::optional<std::string> message;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || !armed_) return std::nullopt;
    armed_.reset();
    message = load_failure_text(success, status);
    if (message) finished_ = true;
  }
  changed_.notify_all();
  return message;
}

void LoadWatch::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    armed_.reset();
  }
  changed_.notify_all();
}

bool LoadWatch::expire(std::uint64_t id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto superseded = [&] { return finished_ || armed_ != id; };
  if (changed_.wait_for(lock, timeout, superseded)) return false;
  finished_ = true;
  armed_.reset();
  lock.unlock();
  changed_.notify_all();
  return true;
}

void arm_load_timeout(const Spawn& spawn, std::shared_ptr<LoadWatch> watch, std::uint64_t id,
                      std::chrono::milliseconds timeout, FailureCallback fail) {
  spawn([watch = std::move(watch), id, timeout, fail = std::move(fail)] {
    if (watch->expire(id, timeout)) fail(load_timed_out);
  });
}

void on_navigation_starting(const std::shared_ptr<LoadWatch>& watch, const Spawn& spawn,
                            std::chrono::milliseconds timeout, const FailureCallback& fail) {
  if (const auto id = watch->start_navigation()) arm_load_timeout(spawn, watch, *id, timeout, fail);
}

void on_navigation_completed(LoadWatch& watch, bool success, int status,
                             const FailureCallback& fail) {
  if (const auto message = watch.complete(success, status)) fail(*message);
}

void on_process_failed(LoadWatch& watch, platform::ProcessFailure kind,
                       const FailureCallback& fail) {
  using platform::ProcessFailure;
  if (kind != ProcessFailure::browser_exited && kind != ProcessFailure::renderer_exited &&
      kind != ProcessFailure::renderer_unresponsive)
    return;
  watch.finish();
  fail(page_crashed);
}

void on_watch_window_event(LoadWatch& watch) {
  watch.finish();
}

}  // namespace corvane::auth::auth_load
