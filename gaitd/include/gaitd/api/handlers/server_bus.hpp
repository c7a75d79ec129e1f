#pragma once
// `robot.busStatus`, which the connection answers itself before the method
// table (`robot.busCommand` goes to commissioning::handle_bus_command).
// Callers answer only calls with an id. Any thread; no locks.
#include <rpc/envelope.hpp>

namespace gaitd {

class SharedState;

// From the shared state, in this order: a bus status value whose "phase" is
// "configuration_error", "configuring_bus" or "waiting_for_bus"; else the
// native bus report; else the bus status value in any other phase; else
// -32600 "native bus report is not available in this mode".
rpc::Response bus_status_reply(const SharedState& shared, const rpc::Id& id);

}  // namespace gaitd
