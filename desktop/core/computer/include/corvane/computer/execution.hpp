#pragma once
// One request of the remote assistant, run on the worker thread one at a
// time: "stop" ends tasks, "list_apps" lists the allowed applications that
// run, "observe" reads one allowed application's window, "execute" carries
// out one action under a single-use grant. Every observe and execute is
// written to the journal before and after the work; nothing is retried and
// nothing is replayed. The core lock is held for short sections only, never
// across the observation, the dispatch, a journal write or a state event.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/computer/action.hpp"
#include "corvane/computer/computer_state.hpp"
#include "corvane/computer/policy.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::computer {

inline constexpr const char* protocol_invalid = "电脑协议无效";
inline constexpr const char* task_unowned = "缺少电脑任务归属";
inline constexpr const char* app_not_allowed = "此应用尚未在电脑授权";

// What one action's dispatch is given.
struct DispatchRequest {
  const Action& action;
  std::string_view task_id;
  std::string_view session_id;
  std::uint64_t control_generation;  // read before the grant was checked
  std::uint64_t connection_generation;
  std::uint64_t grant_expires_at;
  bool skip_post_verification;
};

// The worker's hands on the desktop: the window observation with its cache
// of the latest observation, and the dispatch of an action on it. The
// observation checks the task's binding itself; the dispatch moves `phase`
// on as input goes out and ends with the post-verification's value.
class NativeExecutor {
 public:
  virtual ~NativeExecutor() = default;
  virtual Result<nlohmann::json> observe(ComputerState& state, std::string_view app_id,
                                         std::string_view task_id, std::string_view session_id,
                                         std::uint64_t connection_generation) = 0;
  virtual Result<nlohmann::json> dispatch(ComputerState& state, const DispatchRequest& request,
                                          ExecutionPhase& phase) = 0;
  virtual void forget_observation() = 0;
};

// Built by the worker for one request and borrowed by `execute_request`.
struct RequestContext {
  nlohmann::json frame;
  std::string request_id;    // already checked by the worker
  std::string task_id{};     // empty when missing or no string
  std::string session_id{};  // likewise
  nlohmann::json args = nlohmann::json::object();
  ComputerState& state;
  Journal& journal;
  platform::ComputerDesktop& desktop;
  NativeExecutor& native;
  std::uint64_t connection_generation = 0;  // when the worker started
  ExecutionPhase phase = ExecutionPhase::preflight;
  // An action's type from the moment it is read until its grant is
  // accepted: still set afterwards, the worker journals the refusal.
  std::optional<std::string> pending_report{};
  std::uint64_t budget_ms = 0;  // the grant's remaining validity, at most a minute
};

// The request's `result`, or its failure text.
Result<nlohmann::json> execute_request(RequestContext& context);

// Marks the task (or the tasks of the session, or all of them) stopped,
// stopping control when the current task is among them, and journals the
// request; nothing for an earlier connection. Never fails.
void stop_task(ComputerState& state, std::string_view task_id, std::string_view session_id,
               std::uint64_t connection_generation, Journal& journal);

// Whether an action refused before its input would be journaled: safe ids
// of the current task and session, and a tracked action type.
bool tracks_pending_report(std::string_view task_id, std::string_view session_id,
                           const std::optional<std::string>& current_task_id,
                           const std::optional<std::string>& current_session_id,
                           std::string_view action_type);

}  // namespace corvane::computer
