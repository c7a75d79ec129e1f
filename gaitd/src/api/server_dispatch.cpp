/*
 * Routes one decoded call to its handler and wraps the outcome in a response that carries the
 * caller's id. The read-only test comes first, then a switch on the method id, and each path
 * returns one response. Queries read shared state, while the motion, slot and skill changes also
 * get the intents through which they reach the loop.
 */
#include "gaitd/api/server_dispatch.hpp"

#include "gaitd/api/handlers/health_report.hpp"
#include "gaitd/api/handlers/server_bindings.hpp"
#include "gaitd/api/handlers/server_motion.hpp"
#include "gaitd/api/handlers/server_queries.hpp"
#include "gaitd/api/server_replies.hpp"
#include "gaitd/api/handlers/server_skills.hpp"
#include "gaitd/api/handlers/server_slots.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/telemetry/model_info.hpp"

#include <string>

namespace gaitd {

namespace {

using rpc::MethodId;

// What a read-only daemon still answers: the questions updates rely on.
bool answers_when_read_only(MethodId id) {
  // The default is refusal, so a new method stays closed on a read-only daemon until it is listed
  // here.
  switch (id) {
    case MethodId::hello:
    case MethodId::robot_safe_to_restart:
    case MethodId::robot_health:
    case MethodId::robot_model_api:
    case MethodId::robot_remote_session_active:
      return true;
    default:
      return false;
  }
}

}  // namespace

rpc::Response not_served(const rpc::Id& id, const rpc::Method& method) {
  std::string message(method.name());
  message += " is not served by gaitd";
  return rpc::Response::failure(id, rpc::Error{rpc::kMethodNotFound, std::move(message), {}});
}

rpc::Response handle_call(SharedState& shared, Intents& intents, const rpc::Id& id,
                          const rpc::Method& method) {
  // Tested ahead of the switch, so it covers methods without a case too: a read-only daemon
  // answers those with the read-only message, not with "is not served".
  if (shared.read_only && !answers_when_read_only(method.id())) {
    return rpc::Response::failure(id, rpc::Error::invalid_request(std::string(kReadOnlyMessage)));
  }
  switch (method.id()) {
    case MethodId::hello:
      return rpc::Response::success(id, queries::hello());
    case MethodId::robot_safe_to_restart:
      return rpc::Response::success(id, queries::safe_to_restart(shared));
    case MethodId::robot_health:
      // The same builder fills the raw stream's health record, so a change to it shows in both
      // places.
      return rpc::Response::from_serializable(id, build_health_result(shared));
    case MethodId::robot_model_api:
      return rpc::Response::success(id, queries::model_api());
    case MethodId::robot_remote_session_active:
      return rpc::Response::success(id, queries::remote_session_active());
    case MethodId::robot_mode:
      return rpc::Response::success(id, queries::mode(shared));
    case MethodId::robot_subscribe:
      return rpc::Response::success(id, queries::subscribe(shared));
    case MethodId::chorale_subscribe:
      // This only gives the reply; no handler runs and no state changes here.
      return ChoraleResult::yes().reply(id);
    // One handler takes this whole group and receives the full method, so it has to tell the ids
    // apart itself. Move, head, pose, mouth, sound and do can also arrive as notifications, which
    // go through intents::apply() and get no reply.
    case MethodId::robot_move:
    case MethodId::robot_head:
    case MethodId::robot_pose:
    case MethodId::robot_mouth:
    case MethodId::robot_sound:
    case MethodId::robot_stop:
    case MethodId::robot_look:
    case MethodId::robot_enable:
    case MethodId::robot_init:
    case MethodId::robot_relax:
    case MethodId::robot_reboot_motors:
    case MethodId::robot_shutdown:
    case MethodId::robot_do:
    case MethodId::robot_set_mode:
    case MethodId::robot_theremin:
    case MethodId::robot_chorale:
      return motion_call(shared, intents, id, method);
    case MethodId::robot_policies:
      return rpc::Response::success(id, slots::policies(shared));
    case MethodId::robot_load_policy:
      // A method with this id must carry LoadPolicyParams, since the pointer is used directly; the
      // same goes for the skill and pad parameters below. This call and all the skill and pad
      // binding calls are named by runs_on_file_worker(), so their handlers can run on that thread
      // at the same time as others run on connection threads.
      return slots::load_policy(shared, intents, *method.record<rpc::LoadPolicyParams>()).reply(id);
    case MethodId::robot_reload_policies:
      return slots::reload_policies(shared, intents).reply(id);
    case MethodId::robot_skills:
      return rpc::Response::success(id, skills::list(shared));
    case MethodId::robot_set_skill:
      return skills::set_skill(shared, intents, *method.record<rpc::SkillParams>()).reply(id);
    case MethodId::robot_remove_skill:
      return skills::remove_skill(shared, intents, *method.record<rpc::SkillNameParams>())
          .reply(id);
    case MethodId::pad_bindings:
      return rpc::Response::success(id, bindings::pad_bindings(shared));
    case MethodId::pad_bind:
      return bindings::pad_bind(shared, *method.record<rpc::PadBindParams>()).reply(id);
    case MethodId::robot_model:
      return rpc::Response::success(id, telemetry::model_info().write());
    // chorale_heard ends up here when sent as a call, because only intents::apply() handles it.
    default:
      // The other daemons' methods and the notification-only ones.
      return not_served(id, method);
  }
}

}  // namespace gaitd
