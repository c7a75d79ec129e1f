/*
 * Picks the answer to a motor bus status query from several sources in a fixed order: a status in
 * a start-up phase, the native report, a telemetry snapshot that carries bus status, and last the
 * stored status whatever its phase. Only when none of them has anything is the query answered with
 * an error.
 */
#include "gaitd/api/handlers/server_bus.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "gaitd/seam/native_bus_report.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/telemetry/control_status.hpp"

namespace gaitd {

namespace {

// A service still starting, or failed to start, speaks before an older report.
bool is_start_up_status(const json::Value& status) {
  constexpr std::array<std::string_view, 3> kPhases = {"configuration_error", "configuring_bus",
                                                       "waiting_for_bus"};
  // A status that is not an object, or has no string under "phase", does not count as starting up,
  // so the later sources get their turn.
  const auto* object = status.if_object();
  const auto* phase = object ? object->find("phase") : nullptr;
  const auto* text = phase ? phase->if_string() : nullptr;
  return text && std::ranges::find(kPhases, std::string_view(*text)) != kPhases.end();
}

}  // namespace

rpc::Response bus_status_reply(const SharedState& shared, const rpc::Id& id) {
  const auto status = shared.bus_report.load();
  if (status && is_start_up_status(*status)) return rpc::Response::success(id, *status);
  if (const auto report = shared.native_report.load()) {
    return commissioning::bus_status_response(id, *report);
  }
  if (const auto snapshot = shared.snapshot.load(); snapshot && raw_stream::has_bus_status(*snapshot)) {
    return rpc::Response::success(id, raw_stream::control_status(*snapshot));
  }
  // Fallback for a status in some other phase, once neither the native report nor the snapshot
  // could answer.
  if (status) return rpc::Response::success(id, *status);
  return rpc::Response::failure(
      id, rpc::Error::invalid_request("native bus report is not available in this mode"));
}

}  // namespace gaitd
