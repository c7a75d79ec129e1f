#pragma once
// The worker thread of one relay connection ("computer-uia"): the only
// thread that reads other applications' elements and sends input for the
// remote assistant. It takes request frames from the connection's request
// queue one at a time, checks each envelope, answers a repeated id from the
// enablement's replay table and refuses ids seen before or beyond the
// enablement's limit, runs the rest with `execute_request`, journals an
// action refused before its input, and puts every answer into the response
// queue, waiting while that is full. Nothing is run twice.
//
// It ends, without a further answer, when the request queue is closed, when
// a request arrives after the connection's generation moved on, or when the
// response queue is closed; then it drops its desktop session and both
// queue ends. When its desktop session cannot be started, it ends control's
// connection (control stays enabled) and answers nothing.
//
// Locks: the core lock only for admission and for storing an answer, never
// while a request runs and never with the journal's lock, which is held
// only while a refusal is journaled.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "corvane/bounded_queue.hpp"
#include "corvane/computer/computer_state.hpp"
#include "corvane/computer/execution.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::computer {

inline constexpr const char* worker_thread_name = "computer-uia";
inline constexpr const char* worker_start_failed = "无法启动电脑执行器";
inline constexpr const char* element_reader_unavailable = "Windows 控件接口不可用";
inline constexpr const char* admission_state_unavailable = "电脑状态异常";
inline constexpr const char* request_replayed = "此请求已处理，请重新观察当前窗口；动作未重复执行";
inline constexpr const char* request_refused = "请求已处理或连接达到上限，请重新观察；不会重复动作";
inline constexpr std::size_t request_queue_slots = 16;
inline constexpr std::size_t response_queue_slots = 32;

// The worker's own hold on the desktop for its whole run: the element
// reader it started and the observation cache it keeps. Fails with the
// reader's reason when it cannot be started.
using SessionStarter = std::function<Result<std::unique_ptr<NativeExecutor>>()>;

// Everything the thread owns; handed over when it starts.
struct WorkerContext {
  QueueReceiver<nlohmann::json> requests;  // request frames, 16 slots
  QueueSender<nlohmann::json> responses;   // response frames, 32 slots
  ComputerState& state;
  SharedJournal journal;  // the connection's; never empty
  platform::ComputerDesktop& desktop;
  SessionStarter start_session;
  std::uint64_t connection_generation = 0;  // the connection's
};

// The thread's body.
void worker_thread(WorkerContext context);

// What `Host::start_thread` offers: a named thread that its owner joins.
using ThreadStarter =
    std::function<Result<void>(const std::string& name, std::function<void()> body)>;

// Starts `worker_thread` as "computer-uia"; fails with `worker_start_failed`.
Result<void> start_worker(const ThreadStarter& start_thread, WorkerContext context);

// A member `screenshot` or `observation` in an object: a picture that is
// never kept for a repeat.
bool result_has_observation(const nlohmann::json& result);

}  // namespace corvane::computer
