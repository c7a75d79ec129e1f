#include "gaitd/daemon_clients.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <type_traits>

#include "gaitd/home_action.hpp"
#include "gaitd/service_client.hpp"
#include "gaitd/socket_claim.hpp"
#include "gaitd/start_announcement.hpp"
#include "zorl/log.hpp"

namespace gaitd::clients {
namespace {

int not_built(std::string_view name) {
  std::fputs(fmt::format("{} is not available in this build\n", name).c_str(), stderr);
  return 1;
}

template <class Command>
const Command* command_of(const Args& args) {
  return args.command ? std::get_if<Command>(&*args.command) : nullptr;
}

}  // namespace

std::optional<int> run_tool(const Args& args) {
  if (command_of<command::DeploymentInfo>(args)) return not_built("deployment-info");
  if (command_of<command::ValidatePolicy>(args)) return not_built("validate-policy");
  return std::nullopt;
}

std::optional<int> run_client(const Args& args) {
  if (command_of<command::BusStatus>(args)) return not_built("bus-status");
  if (command_of<command::Bus>(args)) return not_built("bus");
  if (command_of<command::EnablePolicy>(args)) {
    return service_client::call(service_client::enable_policy(args.socket));
  }
  if (command_of<command::DisablePolicy>(args)) {
    return service_client::call(service_client::disable_policy(args.socket));
  }
  if (command_of<command::Relax>(args)) {
    return service_client::call(service_client::relax(args.socket));
  }
  return std::nullopt;
}

std::optional<int> run_init(const Args& args, const gaitd_params::Params& params) {
  const auto* init = command_of<command::Init>(args);
  if (!init) return std::nullopt;
  // The running daemon holds the instance lock and drives the native bus
  // itself: taking the lock here would refuse every such call.
  if (params.bus.protocol == gaitd_params::BusProtocol::feetech) {
    return service_client::call(service_client::init(args.socket));
  }
  auto lock = ipc::claim_socket(args.socket);
  if (!lock) {
    zorl::log::error("gaitd", "cannot claim robot IPC socket",
                     {{"path", args.socket.string()}, {"error", lock.error().text}});
    return 1;
  }
  startup::announce_start();
  return home_command(params, init->duration);
}

}  // namespace gaitd::clients
