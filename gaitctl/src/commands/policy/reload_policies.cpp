/*
 * Asks gaitd over a session of its own to reload its policies; an error means the exchange failed,
 * while false means the daemon answered but did not accept.
 */
#include <gaitctl/commands/policy/reload_policies.hpp>
#include <gaitctl/commands/shared/session.hpp>
#include <rpc/robot_results.hpp>

namespace gaitctl::commands {

ToolResult<bool> reload_gaitd_policies(const std::filesystem::path& robot_socket) {
  auto gaitd = open_session(kGaitd, robot_socket);
  if (!gaitd) return std::unexpected(std::move(gaitd.error()));
  auto answer =
      call_as<rpc::IntentResult>(*gaitd, rpc::Method::of<rpc::MethodId::robot_reload_policies>());
  if (!answer) return std::unexpected(std::move(answer.error()));
  return answer->accepted;
}

}  // namespace gaitctl::commands
