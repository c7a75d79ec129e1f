#pragma once
// How computer control moves between Off, Enabled, Connecting and
// Connected, the status the page sees (and every window receives as
// "corvane-computer-state"), the action log entries, and the checks that
// tie a request to the control it began under.
//
// Callers come from command tasks, the connection task, the worker thread
// and the overlay; the lock order is computer_state.hpp's. None of these is
// called with the core lock held, except `stop_with_message`, which needs
// it. No state event is emitted before set-up has stored the application
// handle, and nothing fails for want of one.

#include <cstdint>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/computer/catalogue.hpp"
#include "corvane/computer/computer_state.hpp"
#include "corvane/error.hpp"

namespace corvane::computer {

inline constexpr const char* state_event = "corvane-computer-state";
inline constexpr const char* control_stopped = "电脑控制已停止";
inline constexpr const char* log_state_unavailable = "电脑日志状态异常";
inline constexpr const char* control_state_unavailable = "电脑控制状态异常";
inline constexpr const char* taken_over_text = "用户已接管，操作已暂停";
inline constexpr const char* binding_changed = "电脑连接或本地授权已改变，旧动作已撤销";
inline constexpr const char* task_stopped = "此任务的电脑控制已停止";
inline constexpr std::size_t max_request_ids = 4'096;
inline constexpr std::size_t max_text_arg = 4'096;

struct ComputerStatus {
  std::optional<std::string> computer_id;  // absent when its lock is broken
  bool enabled = false;
  bool connected = false;
  bool desktop_permitted = false;  // both permission members
  std::vector<std::string> allowed_apps;
  std::optional<std::vector<AppEntry>> apps;
  std::optional<std::string> error;
};

// supported, platform, computerId, enabled, connected, permissions
// {accessibility, screenRecording}, allowedApps, apps, error: in this order.
nlohmann::ordered_json status_json(const ComputerStatus& status);

// Reads only; runs the input-desktop check once. A broken core lock is read through.
ComputerStatus current_status(ComputerState& state,
                              std::optional<std::vector<AppEntry>> apps = std::nullopt);

// The status without apps to every window; nothing before the handle is
// stored or when its lock is broken.
void emit_state_event(ComputerState& state);

// Stops control with `record` held as the core lock's value: a new control
// generation, `active` cleared, the current task stopped, the message kept.
// Gives back whether the person had taken over, and clears that.
bool stop_with_message(ComputerState& state, ControlRecord& record, std::string_view message);

enum class DisableMode {
  disconnect,  // `enabled` and `allowed_apps` stay
  disable,
};

// Where a journal's write and flush run: empty runs them on the caller's
// thread; the overlay hands them to the blocking pool.
using JournalWork = std::function<void(std::function<void()>)>;
void run_journal_work(const JournalWork& journal_work, std::function<void()> write);

// Ends control: a new connection generation, the connection told to stop,
// the journal taken out of its slot and told why (through `journal_work`),
// one state event. With a `condition` that is no longer the current
// generation nothing happens. Acts through broken locks: a stop must stop.
// Gives the generation now current.
std::uint64_t disable(ComputerState& state, std::optional<std::uint64_t> condition,
                      DisableMode mode, std::string_view message,
                      const JournalWork& journal_work = {});

// Switches control on for `allowed_apps` once the caller's own checks have
// passed: any connection ended, fresh per-enablement tables and task
// sessions, no last message, one more state event. A broken core lock
// fails with `control_state_unavailable`, after the connection has ended.
Result<void> enable(ComputerState& state, std::vector<std::string> allowed_apps);

// The texts of one action log entry; empty request id, action type and
// application id are left out of it.
struct ActionLog {
  std::string status{};
  std::string request_id{};
  std::string task_id{};
  std::string session_id{};
  std::string action_type{};
  std::string app_id{};
  std::string message{};
};

// Appends the entry under the journal's own lock. When that fails and the
// journal is still the current one, control stops with the journal's text
// and the state event goes out; the text is returned either way.
Result<void> record_action_log(ComputerState& state, Journal& journal, const ActionLog& log);

// The member's text: `value` an object whose `name` is a string of 1 to
// 4,096 bytes. Otherwise "缺少有效的 " and the name.
Result<std::string> required_text_arg(const nlohmann::json& value, std::string_view name);

// Whole milliseconds since 1970 of the system's precise clock; 0 before 1970.
std::uint64_t now_unix_ms();
std::uint64_t unix_ms_at(const timespec& time);

SessionTables session_tables_default();

// Admits a request id once per enablement, and no more than 4,096 of them.
bool record_request_id(SessionTables& tables, std::string_view request_id);

// Whether a request begun under these generations may still act for
// `task_id`; otherwise the reason, in the order: broken core lock, taken
// over, generation changed, control not enabled and connected, task stopped.
Result<void> check_task_bound(ComputerState& state, std::string_view task_id,
                              std::uint64_t control_generation,
                              std::uint64_t connection_generation);

// Enabled, connected and `app_id` one of the allowed ids, byte for byte.
bool app_is_allowed(ComputerState& state, std::string_view app_id);

// Stops control with `message` while `connection_generation` is still current.
void stop_if_current(ComputerState& state, std::uint64_t connection_generation,
                     std::string_view message);

// Sets `dispatching` to `on` while `connection_generation` is still current.
bool set_dispatching(ComputerState& state, std::uint64_t connection_generation, bool on);

}  // namespace corvane::computer
