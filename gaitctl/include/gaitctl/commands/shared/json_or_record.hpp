#pragma once
// The shape most one-call subcommands share: call the method, and either
// print its result as one compact JSON line (`--json`, the answer as
// received, object members in name order) or read it as R and hand the
// record to the subcommand's report. The report returns nothing, or a
// failure of its own (a refusal the answer reports).
//
// Main thread of the command; blocking. Fails with the call's failure or
// the unreadable-answer text (status 1), or with what the report returns.
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/session.hpp>

#include <type_traits>
#include <utility>

namespace gaitctl::commands {

template <class R, class Report>
ToolResult<void> json_or_record(DaemonClient& client, const rpc::Method& method, bool json,
                                Report&& report) {
  auto value = call_value(client, method);
  if (!value) return std::unexpected(std::move(value.error()));
  if (json) {
    print_json_line(*value);
    return {};
  }
  auto record = parse_result<R>(*value, client.daemon());
  if (!record) return std::unexpected(std::move(record.error()));
  if constexpr (std::is_void_v<std::invoke_result_t<Report, const R&>>) {
    std::forward<Report>(report)(*record);
    return {};
  } else {
    return std::forward<Report>(report)(*record);
  }
}

}  // namespace gaitctl::commands
