/*
 * Turns motion notifications into entries in the shared Intents and holds the checks for skill
 * requests. apply() hands each method's parameters to one setter; robot_do alone must first pass
 * check_action_allowed() and then goes through request_skill(), which maps the name to one bit.
 */
#include "gaitd/api/intent_requests.hpp"

#include <algorithm>
#include <array>

namespace gaitd::intents {

// No phase, or one outside the list, gives false.
bool bus_not_ready_phase(std::optional<std::string_view> phase) {
  static constexpr std::array<std::string_view, 3> not_ready = {
      "configuring_bus", "waiting_for_bus", "configuration_error"};
  return phase && std::ranges::find(not_ready, *phase) != not_ready.end();
}

// Gives the refusal text, or none when the action may go ahead. A deployment error is reported
// ahead of the bus state. A missing report, one that is not an object, or one without a text phase
// does not hold the action back.
std::optional<std::string> check_action_allowed(const SharedState& shared) {
  if (!shared.native_bus) return std::nullopt;
  if (const auto error = shared.deployment_error.load()) {
    return "模型部署配置不可用，采集继续；动作未接受：" + *error;
  }
  const auto report_value = shared.bus_report.load();
  const json::Object* report = report_value ? report_value->if_object() : nullptr;
  if (report == nullptr) return std::nullopt;
  const json::Value* phase = report->find("phase");
  if (phase == nullptr || !phase->is_string() || !bus_not_ready_phase(phase->as_string())) {
    return std::nullopt;
  }
  const json::Value* error = report->find("error");
  if (error != nullptr && error->is_string()) {
    return "固件总线尚未就绪：" + error->as_string() + "；请在恢复后重新按键";
  }
  return std::string("固件尚未完成总线初始化，请等待启动完成后重新按键");
}

bool request_skill(const SharedState& shared, Intents& intents, std::string_view name) {
  const auto models = shared.models.load();
  if (!models) return false;
  std::uint32_t bit = 0;
  // The two built-in names count only when their model is loaded; otherwise the name is looked up
  // in the skill list like any other.
  if (name == "ground_pick" && models->ground_pick) {
    bit = SKILL_BIT_GROUND_PICK;
  } else if (name == "sit_toggle" && models->sitstand) {
    bit = SKILL_BIT_SIT_TOGGLE;
  } else {
    const auto& skills = models->skills;
    // The position in the published list chooses the bit: the third skill is at position 2 and
    // gets skill_bit(2). Reordering the list therefore changes which bit a name sets.
    const auto found = std::ranges::find(skills, name);
    const auto position = static_cast<std::size_t>(found - skills.begin());
    // Past the last position no bit exists: nothing would reach the loop.
    if (found == skills.end() || position >= SKILL_BIT_POSITIONS) return false;
    bit = skill_bit(position);
  }
  // OR keeps requests that have not been taken yet. Asking twice for one skill before then sets
  // the same bit and counts once.
  intents.skill_bits.fetch_or(bit, std::memory_order_acq_rel);
  return true;
}

void apply(const SharedState& shared, Intents& intents, const rpc::Method& method) {
  using rpc::MethodId;
  // A method whose record is not of the expected type is dropped, as are all ids without a case.
  switch (method.id()) {
    case MethodId::robot_move:
      if (const auto* p = method.record<rpc::MoveParams>())
        intents.set_velocity(p->vx, p->vy, p->vyaw);
      return;
    case MethodId::robot_head:
      if (const auto* p = method.record<rpc::HeadParams>()) {
        intents.set_head(p->neck_pitch, p->head_pitch, p->head_yaw, p->head_roll);
      }
      return;
    case MethodId::robot_pose:
      if (const auto* p = method.record<rpc::PoseParams>()) {
        intents.set_pose(p->z, p->roll, p->pitch, p->active);
      }
      return;
    case MethodId::robot_mouth:
      if (const auto* p = method.record<rpc::MouthParams>()) intents.set_mouth(p->open);
      return;
    case MethodId::robot_sound:
      if (const auto* p = method.record<rpc::SoundParams>()) {
        intents.request_sound(static_cast<std::uint8_t>(p->tag), p->hold);
      }
      return;
    case MethodId::robot_do:
      // A notification gets no answer: a refusal or an unknown skill is dropped.
      if (const auto* p = method.record<rpc::DoParams>(); p && !check_action_allowed(shared)) {
        request_skill(shared, intents, p->skill);
      }
      return;
    case MethodId::chorale_heard:
      if (const auto* p = method.record<rpc::ChoraleHeard>()) intents.push_heard(*p);
      return;
    default:
      return;
  }
}

}  // namespace gaitd::intents
