#pragma once
// Which policy slots the robot can use and, when it cannot move on its own,
// why: the first reply of `robot.subscribe`, the metadata record's
// "capabilities" (JSON) and the health record's (raw).
//
// Built per use from the policy availability and policy error cells; pure
// functions otherwise, any thread.
#include <optional>
#include <string>
#include <vector>

#include "gaitd/telemetry/raw_codec.hpp"
#include "json/value.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd {
class SharedState;
}

namespace gaitd::raw_stream {

struct Capabilities {
  bool accepted = true;
  std::optional<std::string> walk;
  std::optional<std::string> stand;
  std::optional<std::string> sitstand;
  std::optional<std::string> ground_pick;
  std::optional<std::string> unavailable;
  std::vector<std::string> skills;
};

// From the loaded cells (either may be absent).
Capabilities capabilities(const zorl_control::policy::ConfiguredModels* models,
                          const std::string* policy_error);
Capabilities capabilities(const SharedState& shared);

// Members by name, absent texts and an empty skill list left out.
json::Value to_value(const Capabilities& capabilities);

// Appends "capabilities": "accepted", "walk", "stand", "unavailable",
// "sitstand", "ground_pick" (absent texts as null), then "skills" when there
// is at least one.
void write_capabilities(raw_codec::ObjectWriter& record, const Capabilities& capabilities);

}  // namespace gaitd::raw_stream
