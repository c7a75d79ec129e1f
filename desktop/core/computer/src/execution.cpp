#include "corvane/computer/execution.hpp"

#include <algorithm>
#include <vector>

#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/identifier.hpp"
#include "json_member.hpp"

namespace corvane::computer {
namespace {

constexpr const char* observe_state_unavailable = "电脑状态异常";

// One entry of this request: its own ids with `action_type` and `app_id`.
Result<void> log(RequestContext& context, const char* status, const char* message,
                 std::string_view action_type, std::string_view app_id) {
  return record_action_log(context.state, context.journal,
                           {.status = status,
                            .request_id = context.request_id,
                            .task_id = context.task_id,
                            .session_id = context.session_id,
                            .action_type = std::string(action_type),
                            .app_id = std::string(app_id),
                            .message = message});
}

Result<nlohmann::json> list_apps(RequestContext& context) {
  auto running = running_apps(context.desktop);
  if (!running) return std::unexpected(running.error());
  const auto allowed =
      context.state.core.with([](ControlRecord& record) -> Result<std::vector<std::string>> {
        if (!record.connected || !record.enabled) return corvane::fail(task_stopped);
        return record.allowed_apps;
      });
  if (!allowed) return corvane::fail(control_state_unavailable);
  if (!*allowed) return std::unexpected(allowed->error());
  auto apps = nlohmann::json::array();
  for (const auto& app : *running)
    if (std::ranges::find(**allowed, app.app_id) != (*allowed)->end())
      apps.push_back({{"appId", app.app_id}, {"name", app.name}});
  return nlohmann::json{{"apps", std::move(apps)}};
}

Result<nlohmann::json> observe(RequestContext& context) {
  ComputerState& state = context.state;
  context.phase = ExecutionPhase::observe;
  if (context.task_id.empty() || context.session_id.empty()) return corvane::fail(task_unowned);
  if (auto bound = check_task_bound(state, context.task_id, state.control_generation.load(),
                                    context.connection_generation);
      !bound)
    return std::unexpected(bound.error());
  const auto app_id = required_text_arg(context.args, "appId");
  if (!app_id) return std::unexpected(app_id.error());
  if (!app_is_allowed(state, *app_id)) return corvane::fail(app_not_allowed);
  const bool current = state.core.with([&](ControlRecord& record) {
    record.current_task_id = context.task_id;
    record.current_session_id = context.session_id;
    state.active.store(true);
  });
  if (!current) return corvane::fail(observe_state_unavailable);

  if (auto logged = log(context, "started", "读取授权应用当前画面", "observe", *app_id); !logged)
    return std::unexpected(logged.error());
  auto observation = context.native.observe(state, *app_id, context.task_id, context.session_id,
                                            context.connection_generation);
  if (!native::input_desktop_is_default(context.desktop)) {
    // The desktop itself went away: not this request's entry, but control's.
    if (auto logged = record_action_log(state, context.journal,
                                        {.status = "permission_denied",
                                         .message = "Windows 普通用户桌面不可用，电脑操作已暂停"});
        !logged)
      return std::unexpected(logged.error());
    stop_if_current(state, context.connection_generation, "Windows 桌面权限不可用");
  }
  const auto logged = observation
                          ? log(context, "completed", "已读取授权应用当前画面", "observe", *app_id)
                          : log(context, "failed", "未能读取授权应用当前画面", "observe", *app_id);
  if (!logged) return std::unexpected(logged.error());
  return observation;
}

Result<nlohmann::json> execute(RequestContext& context) {
  ComputerState& state = context.state;
  if (context.task_id.empty() || context.session_id.empty()) return corvane::fail(task_unowned);
  const auto action = read_action(member_or_null(context.args, "action"));
  if (!action) return std::unexpected(action.error());
  const auto grant = read_grant(member_or_null(context.args, "grant"));
  if (!grant) return std::unexpected(grant.error());
  if (!app_is_allowed(state, action->app_id)) return corvane::fail(app_not_allowed);
  const bool noted = state.core.with([&](ControlRecord& record) {
    if (record.connected && record.enabled &&
        tracks_pending_report(context.task_id, context.session_id, record.current_task_id,
                              record.current_session_id, action->type))
      context.pending_report = action->type;
  });
  if (!noted) return corvane::fail(control_state_unavailable);

  const std::uint64_t control_generation = state.control_generation.load();
  if (auto bound = check_task_bound(state, context.task_id, control_generation,
                                    context.connection_generation);
      !bound)
    return std::unexpected(bound.error());
  const auto spent = state.core.with([&](ControlRecord& record) -> Result<void> {
    const std::uint64_t now = now_unix_ms();
    // Written before the check, so that a refused grant still tells how long it had left.
    context.budget_ms = grant->expires_at > now
                            ? std::min(grant->expires_at - now, policy::grant_max_validity_ms)
                            : 0;
    if (auto accepted = policy::check_budget(record.tables, *grant, context.task_id, now);
        !accepted)
      return accepted;
    record.current_task_id = context.task_id;
    state.active.store(true);
    record.current_session_id = context.session_id;
    record.task_sessions.insert_or_assign(context.task_id, context.session_id);
    record.last_message.reset();
    return {};
  });
  if (!spent) return corvane::fail(control_state_unavailable);
  if (!*spent) return std::unexpected(spent->error());
  emit_state_event(state);
  context.pending_report.reset();

  if (auto logged = log(context, "started", "开始电脑操作", action->type, action->app_id); !logged)
    return std::unexpected(logged.error());
  Result<nlohmann::json> outcome = corvane::fail(binding_changed);
  if (set_dispatching(state, context.connection_generation, true)) {
    const bool skip = member_or_null(context.args, "skipPostVerification") == true;
    outcome =
        context.native.dispatch(state,
                                {*action, context.task_id, context.session_id, control_generation,
                                 context.connection_generation, grant->expires_at, skip},
                                context.phase);
  }
  set_dispatching(state, context.connection_generation, false);

  const auto logged =
      outcome ? log(context, "completed", "电脑操作已完成", action->type, action->app_id)
      : context.phase == ExecutionPhase::preflight
          ? log(context, "failed", "派发前检查失败，未发送键鼠输入", action->type, action->app_id)
          : log(context, "unknown", "电脑操作未确认完成，请重新观察，勿重放", action->type,
                action->app_id);
  // An action that may have run is never reported as done when its record is missing.
  if (!logged) return std::unexpected(logged.error());
  return outcome;
}

}  // namespace

Result<nlohmann::json> execute_request(RequestContext& context) {
  const auto& operation = member_or_null(context.frame, "operation");
  if (operation == "stop") {
    stop_task(context.state, context.task_id, context.session_id, context.connection_generation,
              context.journal);
    context.native.forget_observation();
    return nlohmann::json{{"stopped", true}};
  }
  if (operation == "list_apps") return list_apps(context);
  if (operation == "observe") return observe(context);
  if (operation == "execute") return execute(context);
  return corvane::fail(protocol_invalid);
}

void stop_task(ComputerState& state, std::string_view task_id, std::string_view session_id,
               std::uint64_t connection_generation, Journal& journal) {
  struct Outcome {
    bool current = false;  // the connection is still the one the request came on
    bool stopped_control = false;
  };
  const auto outcome = state.core.with_even_if_broken([&](ControlRecord& record) {
    if (state.connection_generation.load() != connection_generation) return Outcome{};
    bool stop_all = task_id.empty() && session_id.empty();
    std::vector<std::string> tasks;
    for (const auto& [task, session] : record.task_sessions)
      if (!task_id.empty() ? task == task_id : session_id.empty() || session == session_id)
        tasks.push_back(task);
    for (auto& task : tasks) {
      if (task == record.current_task_id) stop_all = true;
      record.tables.stopped_tasks.insert(std::move(task));
    }
    // Named, it is stopped even when no request of it was seen.
    if (!task_id.empty()) record.tables.stopped_tasks.emplace(task_id);
    if (stop_all) stop_with_message(state, record, "任务已停止");
    return Outcome{true, stop_all};
  });
  if (!outcome.current) return;
  if (outcome.stopped_control) emit_state_event(state);
  (void)record_action_log(state, journal, {.status = "stopped", .message = "本机收到停止任务请求"});
}

bool tracks_pending_report(std::string_view task_id, std::string_view session_id,
                           const std::optional<std::string>& current_task_id,
                           const std::optional<std::string>& current_session_id,
                           std::string_view action_type) {
  constexpr std::string_view tracked[] = {"key", "type", "drag", "click", "scroll"};
  return safe_identifier(task_id) && safe_identifier(session_id) && current_task_id == task_id &&
         current_session_id == session_id &&
         std::ranges::find(tracked, action_type) != std::end(tracked);
}

}  // namespace corvane::computer
