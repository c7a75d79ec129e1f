/*
 * Asks gaitd for a state subscription only to read the skill list in its first answer, then adds
 * the built-in skills whose models are reported present. A failed connection or call gives no
 * value, which differs from an empty list.
 */
#include <gaitctl/commands/pad/robot_skills.hpp>
#include <gaitctl/commands/shared/session.hpp>
#include <rpc/monitor_replies.hpp>

#include <algorithm>

namespace gaitctl::commands {

std::optional<std::vector<std::string>> fetch_robot_skills(
    const std::filesystem::path& robot_socket) {
  auto client = open_session(kGaitd, robot_socket);
  if (!client) return std::nullopt;
  auto answer = call_as<rpc::SubscribeResult>(
      *client, rpc::Method::of<rpc::MethodId::robot_subscribe>({.hz = 1}));
  if (!answer) return std::nullopt;
  // Dropping the connection ends the state stream the subscription started.
  std::vector<std::string> skills = std::move(answer->skills);
  // With only `ground_pick` present, "ground_pick" is appended unless already listed, and
  // "sit_toggle" is left out.
  const std::pair<bool, const char*> built_in[] = {{answer->ground_pick.has_value(), "ground_pick"},
                                                   {answer->sitstand.has_value(), "sit_toggle"}};
  for (const auto& [has_model, name] : built_in)
    if (has_model && std::ranges::find(skills, name) == skills.end()) skills.emplace_back(name);
  return skills;
}

}  // namespace gaitctl::commands
