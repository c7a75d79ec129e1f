#include "corvane/computer/report.hpp"

#include <algorithm>

#include "corvane/computer/lifecycle.hpp"
#include "corvane/sha256.hpp"
#include "json_member.hpp"

namespace corvane::computer::outbox {
namespace {

bool holds_entry_of(const Outbox& outbox, std::string_view request_id) {
  return std::ranges::any_of(outbox.recorded, [&](const auto& kept) {
    const auto& request = member_or_null(kept.second, "requestId");
    return request.is_string() && request.template get_ref<const std::string&>() == request_id;
  });
}

}  // namespace

std::string preflight_entry_id(std::string_view task_id, std::string_view session_id,
                               std::string_view request_id) {
  std::string input = "preflight";
  for (const auto part : {task_id, session_id, request_id}) {
    input.push_back('\0');
    input.append(part);
  }
  return "log-" + sha256_hex(input);
}

Result<void> report(computer::Journal& journal, const PreflightReport& failure) {
  const auto written = journal.with([&](Outbox& outbox) -> Result<void> {
    if (holds_entry_of(outbox, failure.request_id)) return {};
    const auto& code = member_or_null(failure.error, "code");
    const auto& execution = member_or_null(failure.error, "execution");
    // A plain JSON object: its members go out in byte order of their names.
    nlohmann::json entry{
        {"actionType", failure.action_type},
        {"at", now_unix_ms()},
        {"code", code},
        {"execution",
         {{"actionDispatched", false},
          {"budgetMs", member_or_null(execution, "budgetMs")},
          {"causeCode", code},
          {"elapsedMs", member_or_null(execution, "elapsedMs")},
          {"phase", "preflight"}}},
        {"id", preflight_entry_id(failure.task_id, failure.session_id, failure.request_id)},
        {"kind", "log"},
        {"message", preflight_failed_message},
        {"requestId", failure.request_id},
        {"sessionId", failure.session_id},
        {"status", "failed"},
        {"taskId", failure.task_id},
        {"v", 1},
    };
    return append(outbox, std::move(entry));
  });
  if (!written) return corvane::fail(log_state_unavailable);
  return *written;
}

}  // namespace corvane::computer::outbox
