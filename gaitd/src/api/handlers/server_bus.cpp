#include "gaitd/api/handlers/server_bus.hpp"

#include "gaitd/seam/shared_state.hpp"

namespace gaitd {

rpc::Response bus_status_reply(const SharedState& shared, const rpc::Id& id) {
  // Without a commissioning session or a control status of the loop in this
  // build, the bus report answers in every phase.
  if (const auto report = shared.bus_report.load()) return rpc::Response::success(id, *report);
  return rpc::Response::failure(
      id, rpc::Error::invalid_request("native bus report is not available in this mode"));
}

rpc::Response bus_command_reply(const rpc::Id& id) {
  // No commissioning service runs in this build, so no command can be
  // carried out.
  return rpc::Response::failure(
      id,
      rpc::Error::invalid_request("raw bus commands require the running gaitd commissioning mode"));
}

}  // namespace gaitd
