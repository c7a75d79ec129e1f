#pragma once
// The sign-in window's load watch: every navigation of its page is watched
// from its start to its completion, the last started one being the armed
// one, and a load that is slow, fails, answers an HTTP error or whose web
// process dies becomes one message for the attempt. Once the watch has
// reported (or its window is gone) it is finished and never reports again,
// except for a dying web process, which always does.
//
// The platform numbers no navigations, so the watch numbers them itself: 0
// stands for the time before the first one, and a completion belongs to the
// navigation started last.
//
// Threads: the event functions run on the UI thread and only take the
// watch's short lock; timers run as tasks and wait on the watch, so a timer
// ends as soon as its navigation is no longer the armed one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvane/platform/web_view.hpp"

namespace corvane::auth::auth_load {

inline constexpr const char* load_timed_out = "登录页加载超时，请检查网络后重试";
inline constexpr const char* load_failed = "登录页加载失败，请检查网络及系统时间后重试";
inline constexpr const char* page_crashed = "登录页异常关闭，请重试";

// Takes the message of a failed attempt; any thread, any number of calls.
using FailureCallback = std::function<void(const std::string& message)>;
// Runs work off the UI thread (the program's shared runtime).
using Spawn = std::function<void(std::function<void()>)>;

// An HTTP status of 400 or more (whatever `success` says), else a failed load.
std::optional<std::string> load_failure_text(bool success, int status);

class LoadWatch {
 public:
  // Arms `id` unless finished; gives whether it did.
  bool arm(std::uint64_t id);
  // A new navigation's id, armed; nothing once finished.
  std::optional<std::uint64_t> start_navigation();
  // The armed navigation has completed: its failure message, which
  // finishes the watch. Nothing when finished or nothing is armed.
  std::optional<std::string> complete(bool success, int status);
  void finish();
  // Waits up to `timeout` while `id` stays armed; true, and finished, when
  // it was still armed at the end.
  bool expire(std::uint64_t id, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::uint64_t> armed_;
  bool finished_ = false;
  std::uint64_t started_ = 0;
};

// The timer of navigation `id`: reports `load_timed_out` when it is still
// the armed one after `timeout`.
void arm_load_timeout(const Spawn& spawn, std::shared_ptr<LoadWatch> watch, std::uint64_t id,
                      std::chrono::milliseconds timeout, FailureCallback fail);

// The page's web-view events.
void on_navigation_starting(const std::shared_ptr<LoadWatch>& watch, const Spawn& spawn,
                            std::chrono::milliseconds timeout, const FailureCallback& fail);
void on_navigation_completed(LoadWatch& watch, bool success, int status,
                             const FailureCallback& fail);
void on_process_failed(LoadWatch& watch, platform::ProcessFailure kind,
                       const FailureCallback& fail);
// The window is gone: finished, no message.
void on_watch_window_event(LoadWatch& watch);

}  // namespace corvane::auth::auth_load
