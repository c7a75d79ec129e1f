#include <gaitctl/commands/robot_skills.hpp>
#include <gaitctl/commands/session.hpp>
#include <rpc/monitor_replies.hpp>

namespace gaitctl::commands {

std::optional<std::vector<std::string>> fetch_robot_skills(
    const std::filesystem::path& robot_socket) {
  auto client = open_session(kGaitd, robot_socket);
  if (!client) return std::nullopt;
  auto answer = call_as<rpc::SubscribeResult>(
      *client, rpc::Method::of<rpc::MethodId::robot_subscribe>({.hz = 1}));
  if (!answer) return std::nullopt;
  // Dropping the connection ends the state stream the subscription started.
  return std::move(answer->skills);
}

}  // namespace gaitctl::commands
