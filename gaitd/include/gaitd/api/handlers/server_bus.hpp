#pragma once
// The two bus methods the connection answers itself, before the method
// table: `robot.busStatus` and `robot.busCommand` (and, in commissioning
// mode, `robot.stop` and `robot.relax`, which become a bus relax). Callers
// answer only calls with an id. Any thread; no locks.
#include <rpc/envelope.hpp>

namespace gaitd {

class SharedState;

// From the shared state, in this order: a bus status value whose "phase" is
// "configuration_error", "configuring_bus" or "waiting_for_bus"; else the
// native bus report; else the bus status value in any other phase; else
// -32600 "native bus report is not available in this mode".
rpc::Response bus_status_reply(const SharedState& shared, const rpc::Id& id);

// The answer to a raw bus command. No commissioning service runs in this
// build: -32600 "raw bus commands require the running gaitd commissioning
// mode".
rpc::Response bus_command_reply(const rpc::Id& id);

}  // namespace gaitd
