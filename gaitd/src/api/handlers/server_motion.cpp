/*
 * Routes a robot method to its handler and wraps the result in a reply under the caller's id. Most
 * handlers check the shared state and then post a request to Intents, so a yes means the request
 * was handed over, not that the motion has finished. motion_call reads the clock once and passes
 * that instant to the handlers that judge by time. Enable, init and similar calls go on to the
 * lifecycle namespace, and the musical ones to music.
 */
#include "gaitd/api/handlers/server_motion.hpp"

#include "gaitd/api/handlers/bindable_skills.hpp"
#include "gaitd/seam/hold_readiness.hpp"
#include "gaitd/api/intent_requests.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/api/server_dispatch.hpp"
#include "gaitd/seam/shared_state.hpp"

#include <kinematics/head.hpp>
#include <rpc/robot_results.hpp>
#include <zorl_control/policy/locomotion_modes.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

namespace gaitd {

namespace {

using rpc::MethodId;

// "roller" is another spelling of "roller_crouch", so asking for it selects the crouch mode. Names
// must match exactly; anything else gives nullopt, which set_mode turns into a refusal.
std::optional<std::uint8_t> mode_number(std::string_view mode) {
  using namespace zorl_control::policy;
  if (mode == "walk") return MODE_WALK;
  if (mode == "roller" || mode == "roller_crouch") return MODE_ROLLER_CROUCH;
  if (mode == "roller_spin") return MODE_ROLLER_SPIN;
  return std::nullopt;
}

// A configured skill past the last request bit exists but cannot be asked
// for; saying it is unknown would send the operator looking for a typo.
IntentResult beyond_request_bits(std::string_view skill) {
  return IntentResult::no(
      fmt::format("skill {} cannot be requested: only the first {} configured skills can be", skill,
                  SKILL_BIT_POSITIONS));
}

// Handles "stand_test" on the native bus. It needs no enabled policy; the home check, the fallen
// flag and the homed flag decide instead.
IntentResult lb_standup(const SharedState& shared, Intents& intents, zorl::Instant now) {
  const auto models = shared.models.load();
  if (!models) return IntentResult::no(control::homing::LB_MODEL_MISSING);
  const auto& skills = models->skills;
  const auto found = std::ranges::find(skills, "stand_test");
  // A model set without "stand_test" gets the same refusal as no model set at all.
  if (found == skills.end()) return IntentResult::no(control::homing::LB_MODEL_MISSING);
  // The check is passed on as a raw pointer, so this local has to stay in scope until
  // check_lb_standup returns.
  const auto check = shared.home_check.load();
  if (auto refusal = control::homing::check_lb_standup(
          check.get(), now, shared.fallen.load(std::memory_order_acquire),
          shared.homed.load(std::memory_order_acquire))) {
    return IntentResult::no(std::move(*refusal));
  }
  // Skills are requested by their place in the configured list, counted from 0, so the last place
  // that can be asked for is SKILL_BIT_POSITIONS - 1.
  const auto position = static_cast<std::size_t>(found - skills.begin());
  if (position >= SKILL_BIT_POSITIONS) return beyond_request_bits("stand_test");
  intents.request_skill(position);
  return IntentResult::yes();
}

}  // namespace

namespace motion {

IntentResult apply_call(const SharedState& shared, Intents& intents, const rpc::Method& method) {
  intents::apply(shared, intents, method);
  return IntentResult::yes();
}

// Asks for zero velocity without consulting any gate, so it is accepted in every state. It is not
// a relax or a disable.
IntentResult stop(Intents& intents) {
  intents.set_velocity(0.0, 0.0, 0.0);
  return IntentResult::yes();
}

IntentResult sound(const SharedState& shared, Intents& intents, const rpc::SoundParams& params) {
  if (!shared.sound_bank_present) {
    return IntentResult::no(
        "this robot has no voice: audio is disabled, or its bank is empty (run `sounds "
        "ensure-bank`)");
  }
  intents.request_sound(static_cast<std::uint8_t>(params.tag), params.hold);
  return IntentResult::yes();
}

// Solves the head angles that aim at the given point, requests them and returns the same numbers.
// They are therefore the angles asked for, not measured ones.
json::Value look(Intents& intents, const rpc::LookParams& params) {
  // Built at the first look of the process, then shared.
  const auto& head = kinematics::HeadGeometry::for_embedded_model().head;
  const kinematics::LookAt aim = head.look_at({params.x, params.y, params.z}, params.neck_pitch);
  const auto& a = aim.angles;
  intents.set_head(a.neck_pitch, a.head_pitch, a.head_yaw, a.head_roll);
  return rpc::to_value(rpc::LookResult{
      .head = {a.neck_pitch, a.head_pitch, a.head_yaw, a.head_roll}, .clamped = aim.clamped});
}

// The general conditions are checked before the skill name, so the operator first hears what keeps
// any skill from running, and a mistyped name shows up only once the robot is ready.
IntentResult do_skill(const SharedState& shared, Intents& intents, std::string_view skill,
                      zorl::Instant now) {
  if (auto refusal = intents::check_action_allowed(shared)) return IntentResult::no(*refusal);
  // Has to come before the policy and home checks below, which would otherwise refuse a stand-up
  // while the policy is off. Without the native bus, "stand_test" goes through those checks like
  // other skills.
  if (skill == "stand_test" && shared.native_bus) return lb_standup(shared, intents, now);
  if (shared.manual_standup.load(std::memory_order_acquire) && skill != "stand_test") {
    return IntentResult::no("手动起身正在运行；Start 可取消回 HOME");
  }
  if ((intents.state.load() & POLICY_ENABLED_BIT) == 0) {
    return IntentResult::no("the policy is not driving — press Start on the pad");
  }
  if (!shared.homed.load(std::memory_order_acquire)) {
    return IntentResult::no("the robot is still going to its home pose; try again in a moment");
  }
  // A false result does not say why, so the names are looked up afterwards to tell three cases
  // apart: a known skill that cannot be requested, a robot with no skills, and a name it does not
  // have.
  if (intents::request_skill(shared, intents, skill)) return IntentResult::yes();
  const auto models = shared.models.load();
  const auto names = models ? bindable_skills(*models) : std::vector<std::string>{};
  if (std::ranges::find(names, skill) != names.end()) return beyond_request_bits(skill);
  if (names.empty()) return IntentResult::no("this robot has no skills configured");
  return IntentResult::no(
      fmt::format("no skill named {}; this robot has {}", skill, fmt::join(names, ", ")));
}

IntentResult set_mode(const SharedState& shared, Intents& intents, std::string_view mode,
                      const std::filesystem::path& roller_dir) {
  const auto target = mode_number(mode);
  if (!target) return IntentResult::no("mode must be walk, roller, roller_crouch or roller_spin");
  const auto models = shared.models.load();
  if (!models || !models->walk) {
    return IntentResult::no("no policy on this robot, so there is nothing to switch between");
  }
  // Target 0 skips this check, so switching back to walking does not depend on the roller files
  // being present.
  if (*target != 0 && !zorl_control::roller::models_installed(roller_dir)) {
    return IntentResult::no(
        "roller ONNX models are not installed; original walking policy unchanged");
  }
  const std::uint8_t current = shared.locomotion_mode.load(std::memory_order_acquire);
  // Homed alone is not enough, as the robot must be neither walking nor sitting as well. The three
  // flags are loaded one after another, not as one snapshot.
  const bool still_at_home = shared.homed.load(std::memory_order_acquire) &&
                             !shared.walking.load(std::memory_order_acquire) &&
                             !shared.sitting.load(std::memory_order_acquire);
  // Applies only between two roller modes: crouch to spin while walking is refused here, while
  // walk to crouch gets past this test.
  if (zorl_control::mode::is_roller(current) && zorl_control::mode::is_roller(*target) &&
      !still_at_home) {
    return IntentResult::no("roller change requires stationary HOME with no active skill");
  }
  // The mode already in use is confirmed without posting a request.
  if (*target == current) return IntentResult::yes_because("mode already selected");
  intents.request_mode(*target);
  return IntentResult::yes();
}

}  // namespace motion

// Each case relies on the method id fixing the record type, so a new case must ask for the record
// that belongs to its id.
rpc::Response motion_call(SharedState& shared, Intents& intents, const rpc::Id& id,
                          const rpc::Method& method) {
  const zorl::Instant now = intents.clock().now();
  switch (method.id()) {
    case MethodId::robot_move:
    case MethodId::robot_head:
    case MethodId::robot_pose:
    case MethodId::robot_mouth:
      return motion::apply_call(shared, intents, method).reply(id);
    case MethodId::robot_sound:
      return motion::sound(shared, intents, *method.record<rpc::SoundParams>()).reply(id);
    case MethodId::robot_stop:
      return motion::stop(intents).reply(id);
    case MethodId::robot_look:
      // Look answers with the computed angles and has no refusal of its own, so it builds a
      // success reply directly.
      return rpc::Response::success(id, motion::look(intents, *method.record<rpc::LookParams>()));
    case MethodId::robot_do:
      return motion::do_skill(shared, intents, method.record<rpc::DoParams>()->skill, now)
          .reply(id);
    case MethodId::robot_set_mode:
      // The model directory is chosen here; set_mode itself works with whichever path it is given.
      return motion::set_mode(shared, intents, method.record<rpc::SetModeParams>()->mode,
                              zorl_control::roller::ROLLER_MODEL_DIR)
          .reply(id);
    case MethodId::robot_enable:
      return lifecycle::enable(shared, intents, *method.record<rpc::EnableParams>(), now).reply(id);
    case MethodId::robot_init:
      return lifecycle::init(shared, intents).reply(id);
    case MethodId::robot_relax:
      return lifecycle::relax(intents).reply(id);
    case MethodId::robot_reboot_motors:
      return lifecycle::reboot_motors(intents, method.record<rpc::RebootMotorsParams>()->ids)
          .reply(id);
    case MethodId::robot_shutdown:
      return lifecycle::shutdown(intents).reply(id);
    case MethodId::robot_theremin:
      return music::theremin(shared, intents, method.record<rpc::ThereminParams>()->active)
          .reply(id);
    case MethodId::robot_chorale:
      return music::chorale(shared, intents, *method.record<rpc::ChoraleParams>()).reply(id);
    default:
      return not_served(id, method);
  }
}

}  // namespace gaitd
