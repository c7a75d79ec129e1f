#pragma once
// How the one-shot commands show a daemon's answer: with `--json`, the result
// as one compact JSON line on standard output, object members in name order
// as the reply carried them; otherwise the result read as the record the
// command expects (unreadable: the unreadable-answer failure, status 1) and
// printed by the command's own text.
//
// Main thread of the command; blocking; writes to stdout.
#include <gaitctl/commands/report_text.hpp>
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/reply.hpp>
#include <gaitctl/tool_error.hpp>
#include <json/value.hpp>
#include <rpc/method.hpp>

#include <type_traits>
#include <utility>

namespace gaitctl::commands {

// Calls `method` and shows its result; `show` takes the record R and returns
// nothing or a failure of its own (a refusal the answer reports).
template <class R, class Show>
ToolResult<void> show_answer(DaemonClient& client, const rpc::Method& method, bool json,
                             Show&& show) {
  auto reply = client.call(method);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto result = into_result(*reply);
  if (!result) return std::unexpected(std::move(result.error()));
  if (json) {
    print_json_line(*result);
    return {};
  }
  auto record = parse_result<R>(*result, client.daemon());
  if (!record) return std::unexpected(std::move(record.error()));
  if constexpr (std::is_void_v<std::invoke_result_t<Show, const R&>>) {
    show(*record);
    return {};
  } else {
    return show(*record);
  }
}

}  // namespace gaitctl::commands
