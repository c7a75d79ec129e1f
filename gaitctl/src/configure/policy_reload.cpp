/*
 * Asks the daemon at the robot socket to reload its policies and passes on its yes or no.
 */
#include <gaitctl/commands/session.hpp>
#include <gaitctl/configure/policy_reload.hpp>
#include <gaitctl/reply.hpp>

namespace gaitctl::configure {

// False means the daemon answered and declined; an error means no usable answer came.
std::expected<bool, std::string> reload_policies(const std::filesystem::path& robot_socket) {
  auto client = commands::open_session(commands::kGaitd, robot_socket);
  if (!client) return std::unexpected(client.error().message);
  auto answer = commands::call_value(
      *client, rpc::Method::of<rpc::MethodId::robot_reload_policies>(rpc::NoParams{}));
  if (!answer) return std::unexpected(answer.error().message);
  const json::Object* result = answer->if_object();
  // A result that is missing or no object becomes null here and shares the missing-field error.
  const json::Value* accepted = result ? result->find("accepted") : nullptr;
  if (!accepted || !accepted->is_bool())
    return std::unexpected(unreadable_answer("missing field `accepted`", commands::kGaitd).message);
  return accepted->as_bool();
}

}  // namespace gaitctl::configure
