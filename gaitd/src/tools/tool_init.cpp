/*
 * Homes the robot by one of two routes. On the feetech protocol the request goes over the socket
 * to a service; otherwise this process claims that socket and runs the homing action itself.
 */
#include "gaitd/tools/tool_init.hpp"

#include "gaitd/startup/socket_claim.hpp"
#include "gaitd/startup/start_announcement.hpp"
#include "zorl/log.hpp"

namespace gaitd::tools {

zorl::Duration home_duration(Milliseconds span) {
  return zorl::saturating_ms(span.count());
}

int init(const gaitd_params::Params& params, const std::filesystem::path& socket,
         Milliseconds duration, const HomeAction& home, std::ostream& out, std::ostream& err,
         std::chrono::milliseconds call_deadline) {
  if (params.bus.protocol == gaitd_params::BusProtocol::feetech) {
    return service_client::call(service_client::init(socket), out, err, call_deadline);
  }
  // The lock stays in scope until home returns, so the socket is held for the whole move.
  auto lock = ipc::claim_socket(socket);
  if (!lock) {
    zorl::log::error(zorl::log::daemon_target, "cannot claim robot IPC socket",
                     {{"path", socket.string()}, {"error", lock.error().text}});
    return 1;
  }
  startup::announce_start();
  return home(params, home_duration(duration));
}

}  // namespace gaitd::tools
