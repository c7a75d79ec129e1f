#include "gaitd/api/handlers/server_motion.hpp"
#include "gaitd/api/intent_requests.hpp"
#include "gaitd/seam/hold_readiness.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"

#include <zorl/log.hpp>

#include <optional>
#include <string>

namespace gaitd::lifecycle {

namespace {

// The checks in front of an enable on the native bus that was not yet on.
// None lets the enable go ahead; otherwise the reply, with `enable_refusal`
// already set or cleared as the reply requires.
std::optional<IntentResult> native_enable_refusal(SharedState& shared, Intents& intents,
                                                  bool toggle, zorl::Instant now) {
  const auto check = shared.home_check.load();
  if (auto refusal = control::homing::check_hold(check.get(), now)) {
    if (toggle) {
      // The pad's Start away from Home: go there first, hold stays off.
      intents.request_init();
      shared.enable_refusal.reset();
      return IntentResult::yes_because("正在回 HOME，策略保持关闭；到位后再次按 Start 进入保持");
    }
    shared.enable_refusal.emplace(*refusal);
    zorl::log::warn(zorl::log::daemon_target, "Z17 policy start refused at IPC",
                    {{"reason", *refusal}});
    return IntentResult::no(std::move(*refusal));
  }
  if (!shared.sensors_live.load(std::memory_order_acquire) ||
      shared.consecutive_errors.load(std::memory_order_acquire) != 0) {
    return IntentResult::no("Feetech enable needs live sensors and a verified IMU");
  }
  const auto models = shared.models.load();
  if (shared.policy_error.load() || !models || !models->walk) {
    return IntentResult::no("walking policy is unavailable; use init for position-only standing");
  }
  return std::nullopt;
}

// After a disable on the native bus: the pad's Start goes to Home through
// init, a disable of a driving robot ramps home. A gate refusal here is
// dropped; the disable itself has happened.
void after_native_disable(SharedState& shared, Intents& intents, bool toggle, bool was_enabled) {
  if (!toggle && !was_enabled) return;
  if (intents::check_action_allowed(shared)) return;
  if (toggle) {
    intents.request_init();
  } else {
    intents.request_home();
  }
  shared.enable_refusal.reset();
}

}  // namespace

IntentResult enable(SharedState& shared, Intents& intents, const rpc::EnableParams& params,
                    zorl::Instant now) {
  // Read apart from the change below: the loop or another call may change
  // the word in between; each single change stays atomic.
  const bool was_enabled = (intents.state.load() & POLICY_ENABLED_BIT) != 0;
  const bool target =
      params.toggle ? !(was_enabled || intents.motion_request_pending()) : params.on;
  if (target) {
    if (auto refusal = intents::check_action_allowed(shared)) {
      shared.enable_refusal.emplace(*refusal);
      return IntentResult::no(std::move(*refusal));
    }
    const bool checks_apply = !(was_enabled && !params.toggle);
    if (checks_apply && shared.native_bus) {
      if (auto reply = native_enable_refusal(shared, intents, params.toggle, now)) return *reply;
    }
    if (checks_apply) shared.enable_refusal.reset();
    intents.set_policy_enabled(true);
    return IntentResult::yes_because("enabled — driving");
  }
  intents.set_policy_enabled(false);
  if (shared.native_bus) after_native_disable(shared, intents, params.toggle, was_enabled);
  return IntentResult::yes_because("disabled — returning to the home pose");
}

IntentResult init(const SharedState& shared, Intents& intents) {
  if (auto refusal = intents::check_action_allowed(shared)) return IntentResult::no(*refusal);
  intents.request_init();
  return IntentResult::yes();
}

IntentResult relax(Intents& intents) {
  intents.request_relax();
  return IntentResult::yes();
}

IntentResult reboot_motors(Intents& intents, std::vector<std::uint8_t> ids) {
  if (!intents.request_reboot(std::move(ids))) {
    return IntentResult::no("the list of motors to reboot could not be stored; nothing was asked");
  }
  return IntentResult::yes();
}

IntentResult shutdown(Intents& intents) {
  intents.request_shutdown();
  return IntentResult::yes();
}

}  // namespace gaitd::lifecycle
