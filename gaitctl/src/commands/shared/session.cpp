/*
 * Opens daemon sessions and makes calls on them. A session is handed out only after its hello
 * check has passed, so callers can go straight to their own method.
 */
#include <gaitctl/commands/shared/session.hpp>

namespace gaitctl::commands {

ToolResult<DaemonClient> open_session(std::string_view daemon,
                                      const std::filesystem::path& socket) {
  auto client = DaemonClient::connect(daemon, socket);
  if (!client) return client;
  if (auto greeted = client->check_hello(); !greeted) return std::unexpected(greeted.error());
  return client;
}

ToolResult<json::Value> call_value(DaemonClient& client, const rpc::Method& method) {
  auto reply = client.call(method);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return into_result(*reply);
}

}  // namespace gaitctl::commands
