#pragma once
// What the command bodies share: one connection per daemon, opened and
// greeted with `hello` before anything else; a call whose reply is turned
// into its result (the daemon's error through the code table) and read as
// the record the body expects.
//
// Main thread of the command; blocking.
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/reply.hpp>
#include <gaitctl/tool_error.hpp>
#include <json/value.hpp>
#include <rpc/method.hpp>

#include <filesystem>
#include <string_view>
#include <utility>

namespace gaitctl::commands {

// The names under which a body reaches each daemon, as messages carry them.
inline constexpr std::string_view kGaitd = "gaitd";
inline constexpr std::string_view kPatchd = "patchd";
inline constexpr std::string_view kTunerd = "tunerd";

// Connect, then `hello`; either failure ends the command unchanged.
ToolResult<DaemonClient> open_session(std::string_view daemon, const std::filesystem::path& socket);

// The reply's result (null when it has none), or the daemon's error.
ToolResult<json::Value> call_value(DaemonClient& client, const rpc::Method& method);

// The result read as T, or the unreadable-answer failure naming the daemon.
template <class T>
ToolResult<T> call_as(DaemonClient& client, const rpc::Method& method) {
  auto value = call_value(client, method);
  if (!value) return std::unexpected(std::move(value.error()));
  return parse_result<T>(*value, client.daemon());
}

}  // namespace gaitctl::commands
