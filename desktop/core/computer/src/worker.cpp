#include "corvane/computer/worker.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "corvane/computer/frames.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/policy.hpp"
#include "corvane/computer/report.hpp"
#include "corvane/identifier.hpp"
#include "json_member.hpp"

namespace corvane::computer {
namespace {

using RequestClock = std::chrono::steady_clock;

class RequestLoop {
 public:
  RequestLoop(WorkerContext& context, NativeExecutor& native)
      : context_(context), native_(native) {}

  // Answers one frame; false when the worker is to end.
  bool serve(nlohmann::json frame) {
    if (!current()) return false;
    const std::string id = transport::text_member(frame, "id");
    const auto taken_at = RequestClock::now();
    return context_.responses.push(answer(std::move(frame), id, taken_at));
  }

 private:
  bool current() const {
    return context_.state.connection_generation.load() == context_.connection_generation;
  }

  bool envelope_valid(const nlohmann::json& frame, const std::string& id) const {
    if (!frame.is_object()) return false;
    const auto& version = member_or_null(frame, "v");
    const auto& kind = member_or_null(frame, "kind");
    return version.is_number_integer() && version == 1 && kind.is_string() && kind == "request" &&
           safe_identifier(id) && current();
  }

  // The stored answer of a repeated id, a refusal, or nothing when the
  // request may run; nothing of it for a broken core lock.
  std::optional<std::optional<nlohmann::json>> admit(const std::string& id) {
    return context_.state.core.with([&](ControlRecord& record) -> std::optional<nlohmann::json> {
      if (const auto stored = record.tables.cached_responses.find(id);
          stored != record.tables.cached_responses.end())
        return stored->second;
      if (!record_request_id(record.tables, id)) return policy::error_message(id, request_refused);
      return std::nullopt;
    });
  }

  nlohmann::json answer(nlohmann::json frame, const std::string& id,
                        RequestClock::time_point taken_at) {
    if (!envelope_valid(frame, id)) return policy::error_message(id, protocol_invalid);
    auto admitted = admit(id);
    if (!admitted) return policy::error_message(id, admission_state_unavailable);
    if (*admitted) return std::move(**admitted);

    ComputerState& state = context_.state;
    RequestContext request{.frame = nlohmann::json(),
                           .request_id = id,
                           .task_id = transport::text_member(frame, "taskId"),
                           .session_id = transport::text_member(frame, "sessionId"),
                           .state = state,
                           .journal = *context_.journal,
                           .desktop = context_.desktop,
                           .native = native_,
                           .connection_generation = context_.connection_generation};
    if (const auto args = frame.find("args"); args != frame.end()) request.args = std::move(*args);
    request.frame = std::move(frame);
    auto outcome = execute_request(request);
    const auto timing = [&] {
      return policy::ExecutionInfo{.elapsed = RequestClock::now() - taken_at,
                                   .phase = request.phase,
                                   .budget_ms = request.budget_ms};
    };
    nlohmann::json response = outcome ? nlohmann::json{{"id", id},
                                                       {"kind", "response"},
                                                       {"ok", true},
                                                       {"result", std::move(*outcome)},
                                                       {"v", 1}}
                                      : policy::error_message(id, outcome.error().text, timing());
    // Whatever it did, it belongs to a connection that is gone: never a repeat's answer.
    if (!current()) return policy::error_message(id, binding_changed, timing());

    if (!outcome && request.pending_report) {
      const auto reported =
          outbox::report(*context_.journal, {.request_id = id,
                                             .task_id = request.task_id,
                                             .session_id = request.session_id,
                                             .action_type = *request.pending_report,
                                             .error = response["error"]});
      if (!reported) {
        stop_if_current(state, context_.connection_generation, reported.error().text);
        response = policy::error_message(id, reported.error().text, timing());
      }
    }
    (void)state.core.with([&](ControlRecord& record) {
      policy::remember_response(record.tables, id,
                                result_has_observation(member_or_null(response, "result"))
                                    ? policy::error_message(id, request_replayed)
                                    : response);
    });
    return response;
  }

  WorkerContext& context_;
  NativeExecutor& native_;
};

}  // namespace

void worker_thread(WorkerContext context) {
  auto session =
      context.start_session
          ? context.start_session()
          : Result<std::unique_ptr<NativeExecutor>>(corvane::fail(element_reader_unavailable));
  if (!session || !*session) {
    disable(context.state, context.connection_generation, DisableMode::disconnect,
            element_reader_unavailable);
    return;
  }
  RequestLoop worker(context, **session);
  while (auto frame = context.requests.pop())
    if (!worker.serve(std::move(*frame))) break;
  // The session before the queues, as it was started after them.
  session->reset();
  context.requests.close();
  context.responses.close();
}

Result<void> start_worker(const ThreadStarter& start_thread, WorkerContext context) {
  auto owned = std::make_shared<WorkerContext>(std::move(context));
  if (!start_thread(worker_thread_name, [owned] { worker_thread(std::move(*owned)); }))
    return corvane::fail(worker_start_failed);
  return {};
}

bool result_has_observation(const nlohmann::json& result) {
  return result.is_object() && (result.contains("screenshot") || result.contains("observation"));
}

}  // namespace corvane::computer
