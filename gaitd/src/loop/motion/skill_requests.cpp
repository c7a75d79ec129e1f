/*
 * Turns skill requests collected as bits into actions on the policy controller. All bits are taken
 * at once each tick and then either handled or dropped, so a request made while the policy is not
 * driving does not fire later. Ground pick and sit toggle have bits of their own, and the rest are
 * matched to the controller's skills by index. During a manual recovery only the stand test gets
 * through.
 */
#include "gaitd/loop/motion/skill_requests.hpp"

#include <string>

#include "zorl/log.hpp"

namespace gaitd::control {

namespace {

namespace policy = zorl_control::policy;
using policy::PolicyController;

constexpr const char* STAND_TEST = "stand_test";

bool holds(const PolicyController& controller, policy::ModelKind kind) {
  return controller.policies().find(kind, 0) != nullptr;
}

void ground_pick(PolicyController& controller, const SkillGate& gate) {
  // Refused without a log line here, unlike the two reasons below.
  if (gate.manual_recovery || gate.fallen) return;
  const char* refusal = nullptr;
  if (!holds(controller, policy::ModelKind::ground_pick)) {
    refusal = "no ground-pick policy loaded";
  } else if (controller.ground_pick_running()) {
    refusal = "ground pick already running";
  }
  if (refusal != nullptr) {
    zorl::log::warn(zorl::log::daemon_target, "skill refused",
                    {{"skill", "ground_pick"}, {"reason", refusal}});
    return;
  }
  controller.set_ground_pick(true, 0.0);
  zorl::log::warn(zorl::log::daemon_target, "skill started", {{"skill", "ground_pick"}});
}

void sit_toggle(PolicyController& controller, const SkillGate& gate) {
  using policy::SitState;
  if (gate.manual_recovery) return;
  // A toggle reverses a finished or ongoing sit, but a rise under way is not interrupted.
  switch (controller.sit_state()) {
    case SitState::rising:
      zorl::log::warn(zorl::log::daemon_target, "sit toggle refused",
                      {{"reason", "already standing up"}});
      return;
    case SitState::sitting:
      controller.set_sit_state(SitState::rising);
      // The rise needs its remaining time set along with the state, as in the seated boot.
      controller.set_rise_remaining_s(controller.tuning().rise_duration_s);
      zorl::log::warn(zorl::log::daemon_target, "sit toggle", {{"direction", "stand"}});
      return;
    case SitState::standing:
      // Checked only on the way down; a robot already sitting can be told to rise without this
      // test.
      if (!holds(controller, policy::ModelKind::sitstand)) {
        zorl::log::warn(zorl::log::daemon_target, "sit toggle refused",
                        {{"reason", "no sitstand policy loaded"}});
        return;
      }
      controller.set_sit_state(SitState::sitting);
      zorl::log::warn(zorl::log::daemon_target, "sit toggle", {{"direction", "sit"}});
      return;
  }
}

void named_skills(std::uint32_t bits, PolicyController& controller, const SkillGate& gate) {
  const std::vector<std::string> names = controller.skill_names();
  for (std::size_t i = 0; i < SKILL_BIT_POSITIONS; ++i) {
    if ((bits & skill_bit(i)) == 0) continue;
    // A bit beyond the loaded skills is still passed on to the controller, with its number as the
    // name in the log.
    const std::string name = i < names.size() ? names[i] : std::to_string(i);
    if (gate.manual_recovery && name != STAND_TEST) continue;
    auto started = controller.start_skill(i);
    // There are three outcomes: an error is logged as a refusal, true as a start, and false passes
    // without a log line.
    if (!started) {
      zorl::log::debug(zorl::log::daemon_target, "skill refused",
                       {{"skill", name}, {"reason", started.error()}});
    } else if (*started) {
      zorl::log::warn(zorl::log::daemon_target, "skill started", {{"skill", name}});
    }
  }
}

}  // namespace

void apply_skill_requests(Intents& intents, const SkillGate& gate,
                          std::optional<PolicyController>& controller) {
  // Cleared before the checks, so a request that is ignored is also used up.
  const std::uint32_t bits = intents.skill_bits.exchange(0, std::memory_order_acq_rel);
  if (bits == 0) return;
  if (!controller || !gate.policy_enabled || !gate.ready || gate.sit_down_running) {
    zorl::log::info(zorl::log::daemon_target, "skill request ignored: the policy is not driving");
    return;
  }
  // The bits are not exclusive: several set in one tick are handled in this order, each seeing the
  // state the one before left in the controller.
  if (bits & SKILL_BIT_GROUND_PICK) ground_pick(*controller, gate);
  if (bits & SKILL_BIT_SIT_TOGGLE) sit_toggle(*controller, gate);
  named_skills(bits, *controller, gate);
}

}  // namespace gaitd::control
