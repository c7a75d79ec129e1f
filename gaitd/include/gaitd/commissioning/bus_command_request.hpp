#pragma once
// `robot.busCommand` on the connection that received it: the params read as
// a command, "calibration-status" answered at once from the published
// report, every other command handed to the commissioning service through
// the bus command queue and waited for with a time-out of its own, and a
// reboot or power-off scheduled once the service has cut and confirmed
// torque on every servo.
//
// Runs on the connection's task and waits without blocking its runtime, the
// scheduling of a power action included (it runs aside). Any number
// of connections may call at once: they meet at the queue and at the
// power-pending flag. Every failure is -32600 with the text.
#include <asio/awaitable.hpp>

#include <memory>
#include <optional>

#include "gaitd/seam/shared_state.hpp"
#include "json/value.hpp"
#include "rpc/bus_command.hpp"
#include "rpc/envelope.hpp"
#include "zorl/clock.hpp"

namespace gaitd::commissioning {

// 15 s + the move's duration; 135 s + 15 × the centre's duration per joint;
// 15 s for everything else. Durations count up to 60 s.
zorl::Duration bus_command_timeout(const rpc::BusCommand& command);

// The service's answer, "bus command cancelled because its controller
// stopped" when it went away without one, or "bus command timed out; check
// robot.busStatus" once `timeout` has passed.
asio::awaitable<BusReply> wait_for_bus_reply(BusReplyReceiver& receiver, zorl::Duration timeout);

asio::awaitable<rpc::Response> handle_bus_command(std::shared_ptr<SharedState> shared, rpc::Id id,
                                                  std::optional<json::Value> params);

rpc::Response error_response(const rpc::Id& id, std::string text);

}  // namespace gaitd::commissioning
