/*
 * Maps the parsed command to the function that carries it out and passes back its exit code. An
 * empty optional means the command is not one of that function's own, so a caller can go on to the
 * next. `run_tool` touches neither the socket nor the parameters, `run_client` works through
 * `args.socket`, and `run_init` needs the parameters as well.
 */
#include "gaitd/tools/daemon_clients.hpp"

#include <iostream>

#include "gaitd/tools/home_action.hpp"
#include "gaitd/tools/service_client.hpp"
#include "gaitd/tools/tool_bus.hpp"
#include "gaitd/tools/tool_bus_status.hpp"
#include "gaitd/tools/tool_init.hpp"
#include "gaitd/tools/tool_one_shot.hpp"
#include "zorl/log.hpp"

namespace gaitd::clients {
namespace {

// Null both when no command was given and when it is another one. The pointer leads into `args`,
// so it is valid only as long as that object.
template <class Command>
const Command* command_of(const Args& args) {
  return args.command ? std::get_if<Command>(&*args.command) : nullptr;
}

}  // namespace

std::optional<int> run_tool(const Args& args) {
  if (command_of<command::DeploymentInfo>(args)) return tools::deployment_info(std::cout);
  if (const auto* validate = command_of<command::ValidatePolicy>(args)) {
    return tools::validate_policy(validate->path, std::cout, std::cerr);
  }
  return std::nullopt;
}

std::optional<int> run_client(const Args& args) {
  if (command_of<command::BusStatus>(args)) {
    return tools::bus_status(args.socket, std::cout, std::cerr);
  }
  if (const auto* bus = command_of<command::Bus>(args)) {
    return tools::bus(args.socket, bus->command, std::cout, std::cerr);
  }
  if (command_of<command::EnablePolicy>(args)) {
    // The inner call only builds the request; `call` sends it, prints the outcome and yields 0 or
    // 1.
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
  if (init == nullptr) return std::nullopt;
  // Homing is handed over as a callable instead of being run here, so `home_command` moves nothing
  // unless `tools::init` invokes it.
  return tools::init(
      params, args.socket, init->duration,
      [](const gaitd_params::Params& p, zorl::Duration d) { return home_command(p, d); }, std::cout,
      std::cerr);
}

}  // namespace gaitd::clients
