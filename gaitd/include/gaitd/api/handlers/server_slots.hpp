#pragma once
// The policy slot calls: robot.policies, robot.loadPolicy and
// robot.reloadPolicies.
//
// A slot change is written to the parameter file first and only then queued
// as the one pending `SlotChange` of the intents; the loop applies it on a
// later tick, so an accepted reply confirms the request, not the load.
//
// `load_policy` opens the requested model to check it and edits the file
// under the writers' lock, which it waits for without limit: run it on the
// file worker (server_file_worker.hpp), never on a thread that serves other
// connections or the control loop. The other two only read cells and write
// the intents. Failures are refusal replies, never JSON-RPC errors.
#include <json/value.hpp>
#include <rpc/robot_params.hpp>

#include <filesystem>
#include <optional>

#include "gaitd/api/server_replies.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd {

class SharedState;
class Intents;

namespace slots {

// {change_error?, enabled, homed, mode, sitting, skills?, slots}, each slot
// with error, origin and path written as null when absent.
json::Value policies(const SharedState& shared);

IntentResult reload_policies(const SharedState& shared, Intents& intents);

IntentResult load_policy(const SharedState& shared, Intents& intents,
                         const rpc::LoadPolicyParams& params);

// Whether a running slot already is what was asked: a reset (no path) asks
// for the slot's own model, a path for that very path. A row with an error
// never matches.
bool slot_row_matches(const std::optional<std::filesystem::path>& requested,
                      const zorl_control::policy::PolicySlot& row);

}  // namespace slots

}  // namespace gaitd
