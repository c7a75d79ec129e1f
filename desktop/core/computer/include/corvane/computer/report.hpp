#pragma once
// The journal's trace of an action refused before its input was sent: the
// request execution reads the action and its grant before the action's own
// "started" entry, so a refusal in between would leave nothing behind. The
// worker thread reports such a refusal once; the entry's id is a digest of
// the request's identifiers, so a second report of one request names the
// same entry.
//
// Worker thread; takes the journal's own lock for the whole report, so the
// look-up and the append see one journal, and never the core lock.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "corvane/computer/computer_state.hpp"
#include "corvane/error.hpp"

namespace corvane::computer::outbox {

inline constexpr const char* preflight_failed_message = "派发前检查失败，未发送键鼠输入";

struct PreflightReport {
  std::string_view request_id;
  std::string_view task_id;
  std::string_view session_id;
  std::string_view action_type;
  const nlohmann::json& error;  // the failure frame's `error`, usually {code, message, execution}
};

// "log-" and the SHA-256, in lower-case hex, of "preflight", NUL, the task
// id, NUL, the session id, NUL, the request id.
std::string preflight_entry_id(std::string_view task_id, std::string_view session_id,
                               std::string_view request_id);

// Appends one "failed" entry for the request unless the journal already
// keeps an entry of it. Fails with `log_state_unavailable` for a broken
// journal lock, and with the journal's own text when the append fails.
Result<void> report(computer::Journal& journal, const PreflightReport& failure);

}  // namespace corvane::computer::outbox
