#pragma once
// The skill calls: robot.skills, robot.setSkill and robot.removeSkill.
//
// The parameter file's [[policy.skill]] table is the lasting record; a change
// is written there first and then handed to the loop as a full reload, even
// while policies are disabled, so the next enable runs the new table.
//
// All three read the parameter file, and the two changing calls open models
// and edit the file under the writers' lock, which they wait for without
// limit: run them on the file worker (server_file_worker.hpp). Failures are
// refusal replies, never JSON-RPC errors.
#include <json/value.hpp>
#include <rpc/robot_params.hpp>

#include <string>
#include <vector>

#include "gaitd/api/server_replies.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd {

class SharedState;
class Intents;

namespace skills {

// {built_in?, skills}: every skill the robot has, its file entries marked
// overridden. An unreadable file counts as none.
json::Value list(const SharedState& shared);

IntentResult set_skill(const SharedState& shared, Intents& intents, const rpc::SkillParams& params);

IntentResult remove_skill(const SharedState& shared, Intents& intents,
                          const rpc::SkillNameParams& params);

// The skills the loop drives itself that this robot can run: "ground_pick"
// with a ground_pick model, then "sit_toggle" with a sitstand model, each
// unless a configured skill already carries the name.
std::vector<std::string> built_in_skills(const zorl_control::policy::ConfiguredModels& models);

}  // namespace skills

}  // namespace gaitd
