#pragma once
// The gate in front of robot actions and the request of a skill by name, as
// the API handlers use them. Pure functions over what they are given; safe
// from any thread.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gaitd/intents.hpp"
#include "json/value.hpp"

namespace gaitd::intents {

// True for the bus report phases in which the bus is not ready yet:
// "configuring_bus", "waiting_for_bus" and "configuration_error".
bool bus_not_ready_phase(std::optional<std::string_view> phase);

// None when an action may go ahead, otherwise the refusal reason for the
// caller's reply. Takes the shared state's `native_bus` and the present
// contents of its `deployment_error` and `bus_report` cells (null when empty).
std::optional<std::string> check_action_allowed(bool native_bus,
                                                const std::string* deployment_error,
                                                const json::Value* bus_report);

// What the active model description says about skills: whether the ground-pick
// and sit-stand slots are loaded, and the configured skill names in order.
struct SkillChoices {
  bool ground_pick_loaded = false;
  bool sitstand_loaded = false;
  std::span<const std::string> skills;
};

// Raises the one-shot skill bit for `name`. False when no bit serves it: an
// unknown name, or a configured skill at position 30 or later.
bool request_skill(Intents& intents, const SkillChoices& choices, std::string_view name);

}  // namespace gaitd::intents
