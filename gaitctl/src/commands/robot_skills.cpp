#include <gaitctl/commands/robot_skills.hpp>
#include <gaitctl/commands/session.hpp>
#include <rpc/field_list.hpp>

#include <tuple>

namespace gaitctl::commands {

namespace {

// The one member of the subscription's answer this needs; the rest is passed over.
struct SkillNames {
  std::vector<std::string> skills;

  RPC_REPLY_RECORD(SkillNames, rpc::kOpen);
  static constexpr auto members() { return std::tuple{rpc::field("skills", &SkillNames::skills)}; }
};

}  // namespace

std::optional<std::vector<std::string>> fetch_robot_skills(
    const std::filesystem::path& robot_socket) {
  auto client = open_session(kGaitd, robot_socket);
  if (!client) return std::nullopt;
  auto answer =
      call_as<SkillNames>(*client, rpc::Method::of<rpc::MethodId::robot_subscribe>({.hz = 1}));
  if (!answer) return std::nullopt;
  // Dropping the connection ends the state stream the subscription started.
  return std::move(answer->skills);
}

}  // namespace gaitctl::commands
