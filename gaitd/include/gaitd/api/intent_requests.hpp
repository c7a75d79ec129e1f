#pragma once
// How API requests become intents: one notification applied to the intents,
// the gate in front of robot actions, and the request of a skill by name.
//
// Called by connection tasks on any worker thread. They read the shared
// state's cells without locking and write only the intents; none blocks.
#include <optional>
#include <string>
#include <string_view>

#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "rpc/method.hpp"

namespace gaitd::intents {

// True for the bus report phases in which the bus is not ready yet:
// "configuring_bus", "waiting_for_bus" and "configuration_error".
bool bus_not_ready_phase(std::optional<std::string_view> phase);

// None when an action may go ahead, otherwise the refusal reason for the
// caller's reply. Only the native bus refuses: while its deployment
// configuration is unavailable, or while the bus report's phase says the bus
// is not ready.
std::optional<std::string> check_action_allowed(const SharedState& shared);

// Raises the one-shot skill bit for `name`: the ground-pick or sit-stand slot
// when loaded, else the configured skill of that name. False when no bit
// serves it: an unknown name, or a configured skill at position 30 or later
// (callers refuse with a reason saying that only the first 30 configured
// skills can be requested).
bool request_skill(const SharedState& shared, Intents& intents, std::string_view name);

// Applies one notification (a request without an id): robot.move, .head,
// .pose, .mouth, .sound, .do (through the action gate; refusals are dropped)
// and chorale.heard. Every other method is ignored. Values are taken as
// received; the loop applies the limits.
void apply(const SharedState& shared, Intents& intents, const rpc::Method& method);

}  // namespace gaitd::intents
