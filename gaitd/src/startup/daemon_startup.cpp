/*
 * Applies command-line overrides to the loaded params and builds the first bus report. The report
 * takes its port from params, so apply_overrides has to run before it.
 */
#include "gaitd/startup/daemon_startup.hpp"

#include "gaitd/seam/shared_state.hpp"

namespace gaitd::startup {

using gaitd_params::BusProtocol;

zorl::Result<void> apply_overrides(const Args& args, gaitd_params::Params& params) {
  if (args.port) params.bus.port = *args.port;
  if (args.no_policy) params.policy.enabled = false;
  // Both modes need the Feetech protocol and no subcommand. A refusal leaves the port and policy
  // overrides above in place.
  if (args.read_only || args.commissioning) {
    if (params.bus.protocol != BusProtocol::feetech || args.command) {
      return zorl::fail(READ_ONLY_RULE_TEXT);
    }
    params.policy.enabled = false;
    params.audio.enabled = false;
  }
  return {};
}

std::optional<json::Value> first_bus_report(const Args& args, const gaitd_params::Params& params) {
  // No report for simulated, fake or read-only runs.
  if (args.fake || args.sim || args.read_only) return std::nullopt;
  if (params.bus.protocol != BusProtocol::feetech) return std::nullopt;
  return json::Value(json::Object{
      {"build", BUILD_ID},
      {"mode", args.commissioning ? "commissioning" : "motion"},
      {"phase", "configuring_bus"},
      {"port", params.bus.port},
  });
}

}  // namespace gaitd::startup
