/*
 * Screens an action against the state of the bus, and turns a skill name into a bit in the shared
 * Intents. check_action_allowed answers with a refusal text, or nullopt when nothing stands
 * against the action. request_skill does not consult that check, so a caller that needs both has
 * to call both.
 */
#include "gaitd/intent_requests.hpp"

#include <algorithm>
#include <array>

namespace gaitd::intents {

bool bus_not_ready_phase(std::optional<std::string_view> phase) {
  static constexpr std::array<std::string_view, 3> not_ready = {
      "configuring_bus", "waiting_for_bus", "configuration_error"};
  return phase && std::ranges::find(not_ready, *phase) != not_ready.end();
}

std::optional<std::string> check_action_allowed(bool native_bus,
                                                const std::string* deployment_error,
                                                const json::Value* bus_report) {
  if (!native_bus) return std::nullopt;
  if (deployment_error != nullptr) {
    return "模型部署配置不可用，采集继续；动作未接受：" + *deployment_error;
  }
  // A missing report, one that is not an object, or one without a text phase counts as no
  // objection, so the action is allowed.
  const json::Object* report = bus_report ? bus_report->if_object() : nullptr;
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

bool request_skill(Intents& intents, const SkillChoices& choices, std::string_view name) {
  std::uint32_t bit = 0;
  if (name == "ground_pick" && choices.ground_pick_loaded) {
    bit = SKILL_BIT_GROUND_PICK;
  } else if (name == "sit_toggle" && choices.sitstand_loaded) {
    bit = SKILL_BIT_SIT_TOGGLE;
  } else {
    // The place in choices.skills is the bit position, so reordering that list changes which skill
    // a bit selects.
    const auto found = std::ranges::find(choices.skills, name);
    const auto position = static_cast<std::size_t>(found - choices.skills.begin());
    // Past the last position no bit exists: nothing would reach the loop.
    if (found == choices.skills.end() || position >= SKILL_BIT_POSITIONS) return false;
    bit = skill_bit(position);
  }
  // OR keeps bits other requests have set; asking twice before they are taken leaves one request.
  intents.skill_bits.fetch_or(bit, std::memory_order_acq_rel);
  return true;
}

}  // namespace gaitd::intents
