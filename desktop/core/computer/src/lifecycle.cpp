#include "corvane/computer/lifecycle.hpp"

#include <algorithm>
#include <utility>

namespace corvane::computer {

nlohmann::ordered_json status_json(const ComputerStatus& status) {
  nlohmann::ordered_json out;
  out["supported"] = true;
  out["platform"] = "windows";
  if (status.computer_id) out["computerId"] = *status.computer_id;
  out["enabled"] = status.enabled;
  out["connected"] = status.connected;
  out["permissions"] = {{"accessibility", status.desktop_permitted},
                        {"screenRecording", status.desktop_permitted}};
  out["allowedApps"] = status.allowed_apps;
  if (status.apps) {
    auto& apps = out["apps"] = nlohmann::ordered_json::array();
    for (const auto& app : *status.apps) apps.push_back(app_entry_json(app));
  }
  if (status.error) out["error"] = *status.error;
  return out;
}

ComputerStatus current_status(ComputerState& state, std::optional<std::vector<AppEntry>> apps) {
  ComputerStatus status;
  status.desktop_permitted = state.input_desktop_is_default();
  state.core.with_even_if_broken([&](ControlRecord& record) {
    status.computer_id = state.computer_id.with([](std::string& id) { return id; });
    status.enabled = record.enabled;
    status.connected = record.connected;
    status.allowed_apps = record.allowed_apps;
    status.error = record.last_message;
  });
  status.apps = std::move(apps);
  return status;
}

void emit_state_event(ComputerState& state) {
  (void)state.app_handle.with([&](std::optional<AppHandle>& handle) {
    if (!handle) return;
    nlohmann::json payload = status_json(current_status(state));
    // Windows belong to the UI thread: the event is carried there, in the
    // order the statuses were read.
    (void)handle->loop->run_on_ui([windows = handle->windows, payload = std::move(payload)] {
      windows->emit_all(state_event, payload);
    });
  });
}

bool stop_with_message(ComputerState& state, ControlRecord& record, std::string_view message) {
  state.control_generation.fetch_add(1);
  state.active.store(false);
  if (record.current_task_id)
    record.tables.stopped_tasks.insert(*std::exchange(record.current_task_id, std::nullopt));
  record.last_message = std::string(message);
  return state.taken_over.exchange(false);
}

void run_journal_work(const JournalWork& journal_work, std::function<void()> write) {
  if (journal_work)
    journal_work(std::move(write));
  else
    write();
}

std::uint64_t disable(ComputerState& state, std::optional<std::uint64_t> condition,
                      DisableMode mode, std::string_view message, const JournalWork& journal_work) {
  struct Ended {
    bool changed = false;
    std::uint64_t generation = 0;
    SharedJournal journal;
  };
  auto ended = state.core.with_even_if_broken([&](ControlRecord& record) {
    if (condition && state.connection_generation.load() != *condition)
      return Ended{false, state.connection_generation.load(), nullptr};
    const std::uint64_t generation = state.connection_generation.fetch_add(1) + 1;
    state.dispatching.store(false);
    stop_with_message(state, record, message);
    record.connected = false;
    if (mode == DisableMode::disable) {
      record.enabled = false;
      record.allowed_apps.clear();
    }
    if (const auto connection = state.connection.with_even_if_broken(
            [](std::shared_ptr<ConnectionHandle>& slot) { return std::exchange(slot, nullptr); }))
      connection->stop.cancel();
    auto journal = state.journal.with_even_if_broken(
        [](SharedJournal& slot) { return std::exchange(slot, nullptr); });
    return Ended{true, generation, std::move(journal)};
  });
  if (!ended.changed) return ended.generation;
  if (ended.journal) {
    const bool disabling = mode == DisableMode::disable;
    // Out of the slot already, so a failure here stops nothing more.
    run_journal_work(journal_work, [&state, journal = std::move(ended.journal), disabling] {
      (void)record_action_log(state, *journal,
                              {.status = disabling ? "disabled" : "disconnected",
                               .message = disabling ? "本机已关闭电脑控制" : "电脑控制连接已断开"});
    });
  }
  emit_state_event(state);
  return ended.generation;
}

Result<void> enable(ComputerState& state, std::vector<std::string> allowed_apps) {
  disable(state, std::nullopt, DisableMode::disconnect, control_stopped);
  const bool switched = state.core.with([&](ControlRecord& record) {
    record.enabled = true;
    record.allowed_apps = std::move(allowed_apps);
    record.last_message.reset();
    record.tables = session_tables_default();
    // The connection's limit on task ids tells the user to enable again, so
    // enabling again must make room.
    record.task_sessions.clear();
  });
  if (!switched) return corvane::fail(control_state_unavailable);
  emit_state_event(state);
  return {};
}

namespace {

// An entry that could not be written stops control when its journal is the
// current one, and the page hears of it.
Result<void> stop_for_unwritten_entry(ComputerState& state, Journal& journal, const Error& error) {
  state.core.with_even_if_broken([&](ControlRecord& record) {
    const bool current = state.journal.with_even_if_broken(
        [&](SharedJournal& slot) { return slot.get() == &journal; });
    // A journal that is no longer the current one does not stop today's control.
    if (current) stop_with_message(state, record, error.text);
  });
  emit_state_event(state);
  return std::unexpected(error);
}

}  // namespace

Result<void> record_action_log(ComputerState& state, Journal& journal, const ActionLog& log) {
  auto id = outbox::new_entry_id();
  if (!id) return stop_for_unwritten_entry(state, journal, id.error());
  nlohmann::json entry{{"v", 1},
                       {"kind", "log"},
                       {"id", std::move(*id)},
                       {"at", now_unix_ms()},
                       {"taskId", log.task_id},
                       {"sessionId", log.session_id},
                       {"status", log.status},
                       {"message", log.message}};
  if (!log.request_id.empty()) entry["requestId"] = log.request_id;
  if (!log.action_type.empty()) entry["actionType"] = log.action_type;
  if (!log.app_id.empty()) entry["appId"] = log.app_id;
  const auto appended = journal.with(
      [&](outbox::Outbox& outbox) { return outbox::append(outbox, std::move(entry)); });
  if (!appended) return corvane::fail(log_state_unavailable);
  if (*appended) return {};
  return stop_for_unwritten_entry(state, journal, appended->error());
}

Result<std::string> required_text_arg(const nlohmann::json& value, std::string_view name) {
  if (value.is_object()) {
    const auto member = value.find(name);
    if (member != value.end() && member->is_string()) {
      const auto& text = member->get_ref<const std::string&>();
      if (!text.empty() && text.size() <= max_text_arg) return text;
    }
  }
  return corvane::fail("缺少有效的 " + std::string(name));
}

std::uint64_t unix_ms_at(const timespec& time) {
  if (time.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(time.tv_sec) * 1000 +
         static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}

std::uint64_t now_unix_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return unix_ms_at(now);
}

SessionTables session_tables_default() {
  return {};
}

bool record_request_id(SessionTables& tables, std::string_view request_id) {
  if (tables.seen_requests.size() >= max_request_ids) return false;
  return tables.seen_requests.emplace(request_id).second;
}

Result<void> check_task_bound(ComputerState& state, std::string_view task_id,
                              std::uint64_t control_generation,
                              std::uint64_t connection_generation) {
  const auto verdict = state.core.with([&](ControlRecord& record) -> Result<void> {
    if (state.taken_over.load()) return corvane::fail(taken_over_text);
    if (control_generation != state.control_generation.load() ||
        connection_generation != state.connection_generation.load())
      return corvane::fail(binding_changed);
    if (!record.enabled || !record.connected ||
        record.tables.stopped_tasks.contains(std::string(task_id)))
      return corvane::fail(task_stopped);
    return {};
  });
  if (!verdict) return corvane::fail(control_state_unavailable);
  return *verdict;
}

bool app_is_allowed(ComputerState& state, std::string_view app_id) {
  return state.core
      .with([&](ControlRecord& record) {
        return record.enabled && record.connected &&
               std::ranges::find(record.allowed_apps, app_id) != record.allowed_apps.end();
      })
      .value_or(false);
}

void stop_if_current(ComputerState& state, std::uint64_t connection_generation,
                     std::string_view message) {
  const bool stopped = state.core.with_even_if_broken([&](ControlRecord& record) {
    if (state.connection_generation.load() != connection_generation) return false;
    stop_with_message(state, record, message);
    return true;
  });
  if (stopped) emit_state_event(state);
}

bool set_dispatching(ComputerState& state, std::uint64_t connection_generation, bool on) {
  return state.core
      .with([&](ControlRecord&) {
        if (state.connection_generation.load() != connection_generation) return false;
        state.dispatching.store(on);
        return true;
      })
      .value_or(false);
}

}  // namespace corvane::computer
