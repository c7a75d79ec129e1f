/*
 * Gathers the control loop's status from the tick, the policy driver and SharedState.
 * BusStatus::fill writes into the caller's LoopStatus, which may hold the values of an earlier
 * tick, so optional members are cleared or set again each time. Between calls it keeps the JSON of
 * the active model and whether a whole sample was ever seen. clear_interim acts on that second
 * memory, so it does nothing until a fill has seen such a sample.
 */
#include "gaitd/loop/bus_status.hpp"

#include <cmath>
#include <string_view>

#include "zorl_control/policy/policy_loader.hpp"

namespace gaitd::control {
namespace {

using zorl_control::policy::ActiveModel;
using zorl_control::policy::ModelKind;

// The LB stand-up skill, which gets a fallen robot up.
constexpr std::string_view GETUP_SKILL = "stand_test";
constexpr std::string_view ROULADE_SKILL = "roulade";

// Null without a controller, without a walk model at index 0, or when its contract has no runtime
// profile. The pointer is borrowed from the loaded policies, so it must not be kept beyond them.
const zorl_control::deployment::RuntimeExecutionProfile* walk_profile(
    const PolicyController* controller) {
  if (controller == nullptr) return nullptr;
  const auto* contract = controller->policies().model(ModelKind::walk, 0);
  return contract != nullptr && contract->runtime_profile ? &*contract->runtime_profile : nullptr;
}

// The first match wins when names repeat. The index is written only on a hit; on a miss the
// caller's value stays.
const gaitd_params::SkillDef* find_skill(const gaitd_params::ResolvedPolicyParams& resolved,
                                         std::string_view name, std::size_t* index = nullptr) {
  for (std::size_t i = 0; i < resolved.skills.size(); ++i) {
    if (resolved.skills[i].name != name) continue;
    if (index != nullptr) *index = i;
    return &resolved.skills[i];
  }
  return nullptr;
}

// A skill runs with its own scale when it has one, else with the configured one.
double skill_scale(const gaitd_params::ResolvedPolicyParams& resolved, std::string_view name) {
  const auto* skill = find_skill(resolved, name);
  return skill != nullptr && skill->params.action_scale ? *skill->params.action_scale
                                                        : resolved.action_scale;
}

bool has_getup(const PolicyDriver& policy) {
  std::size_t index = 0;
  return policy.controller() && find_skill(policy.resolved(), GETUP_SKILL, &index) != nullptr &&
         policy.controller()->policies().has_skill_model(index);
}

bool has_pick(const PolicyDriver& policy) {
  return policy.controller() &&
         policy.controller()->policies().identity(ModelKind::ground_pick, 0) != nullptr;
}

// Every member assigned, so a status filled before keeps its capacity.
void fill_control_status(ControlStatus& c, const BusStatusTick& t, const SharedState& shared) {
  const auto& resolved = t.policy.resolved();
  const PolicyController* controller = t.policy.controller() ? &*t.policy.controller() : nullptr;
  const auto* profile = walk_profile(controller);
  // The scale from the walk model's own profile goes before the configured one;
  // walking_action_scale below still reports the configured value.
  const double walk_scale = profile != nullptr ? profile->action_scale : resolved.action_scale;

  c.device_communication = t.device_communication;
  c.startup_pose_ready = t.startup_pose_ready;
  c.last_cycle_error = t.cycle_error;
  c.cycle = t.cycle;
  c.fresh_sample = t.fresh_sample;
  c.all_joints_fresh = t.native.all_joints_fresh;
  c.partial_sample = t.fresh_sample && !t.native.all_joints_fresh;
  c.homed = t.policy.ready();
  if (!c.home_start_guard) c.home_start_guard.emplace();
  telemetry::fill_home_start_guard(*c.home_start_guard, t.readiness);
  if (const auto refusal = shared.enable_refusal.load()) {
    c.last_enable_refusal = *refusal;
  } else {
    c.last_enable_refusal.reset();
  }
  c.policy_enabled = t.policy_enabled;
  c.home_recovery = t.home_recovery;
  c.walk_action_scale = walk_scale;
  c.walking_action_scale = resolved.action_scale;
  c.hold_action_scale = resolved.standing_action_scale;
  // An unset low-pass lets the targets through as they are.
  c.head_lowpass = resolved.head_lowpass.value_or(1.0);
  c.legs_lowpass = resolved.legs_lowpass.value_or(1.0);
  c.action_scale = resolved.action_scale;
  c.voltage_scale_mult = t.battery_factor;
  c.voltage_adapt = resolved.voltage_adapt;
  c.nominal_voltage = resolved.nominal_voltage;
  // Cleared first, because without a controller nothing below would write them and the values of
  // an earlier tick would stay visible.
  c.active_action_scale.reset();
  c.active_target_filters.reset();
  if (controller != nullptr) {
    c.active_action_scale = controller->applied_action_scale();
    if (const auto alphas = controller->applied_alphas()) {
      c.active_target_filters = telemetry::TargetFilters{alphas->first, alphas->second};
    }
  }
  c.scale_use = t.scale_use;
  // Sitstand is reported with a fixed 1.0, not with a configured scale.
  c.model_action_scales = {.walk = walk_scale,
                           .stand = resolved.standing_action_scale,
                           .stand_test = skill_scale(resolved, GETUP_SKILL),
                           .sitstand = 1.0,
                           .ground_pick = resolved.ground_pick_action_scale,
                           .roulade = skill_scale(resolved, ROULADE_SKILL)};
}

}  // namespace

// Tells which scale applied to this tick's walk policy; whatever is not the walk model reports
// hold. A walk model with a runtime profile gives joint_uniform at any velocity. Without one,
// velocity {0, 0, 0.1} gives walking, but {0, 0, 1e-7} or an active pose gives hold.
telemetry::ScaleUse scale_use(bool policy_drove, const PolicyController* controller,
                              bool pose_active, const std::array<double, 3>& velocity) {
  using telemetry::ScaleUse;
  if (!policy_drove || controller == nullptr) return ScaleUse::hold;
  const auto label = controller->active_label();
  if (!label || label->kind != ActiveModel::Kind::walk) return ScaleUse::hold;
  if (walk_profile(controller) != nullptr) return ScaleUse::joint_uniform;
  const bool moving =
      !pose_active && (std::abs(velocity[0]) > 1e-6 || std::abs(velocity[1]) > 1e-6 ||
                       std::abs(velocity[2]) > 1e-6);
  return moving ? ScaleUse::walking : ScaleUse::hold;
}

void BusStatus::fill(const BusStatusTick& tick, const SharedState& shared, LoopStatus& loop) {
  const PolicyController* controller =
      tick.policy.controller() ? &*tick.policy.controller() : nullptr;
  PolicyController::publish_active_model(active_cache_, controller);
  // Compared by address, not by content: the JSON is built only when the cache points at another
  // description, otherwise the same shared value goes out again.
  if (active_cache_.description.get() != described_) {
    described_ = active_cache_.description.get();
    active_model_ = active_cache_.description
                        ? std::make_shared<const json::Value>(
                              zorl_control::policy::identity_json(&*active_cache_.description))
                        : nullptr;
  }
  if (!loop.control) loop.control.emplace();
  fill_control_status(*loop.control, tick, shared);
  loop.loaded_models = controller != nullptr ? controller->models_description() : nullptr;
  loop.active_model = active_model_;
  loop.port = port_;
  loop.skill_getup = has_getup(tick.policy);
  loop.skill_pick = has_pick(tick.policy);
  // Latches: a later partial sample does not take it back.
  if (tick.fresh_sample && tick.native.imu_ready && tick.native.all_joints_fresh) {
    whole_sample_seen_ = true;
  }
}

void BusStatus::clear_interim(SharedState& shared) {
  // Works once. A bus report stored after that is left alone, even though the whole sample stays
  // remembered.
  if (interim_cleared_ || !whole_sample_seen_) return;
  interim_cleared_ = true;
  shared.bus_report.reset();
}

}  // namespace gaitd::control
