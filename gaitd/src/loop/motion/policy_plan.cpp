/*
 * Works out at start-up which policy files to use, publishes that choice and loads the controller.
 * The plan carries the resolved slots and a blocked flag from one step to the next: once the flag
 * is set, by a failed profile or a later refusal, the load is skipped. Errors go into the shared
 * state, and the start-up stage reported at the end depends on them.
 */
#include "gaitd/loop/motion/policy_plan.hpp"

#include "gaitd/seam/startup_status.hpp"
#include "zorl/log.hpp"
#include "zorl_control/deployment/deployment_model_dir.hpp"
#include "zorl_control/deployment/zo1910_profile.hpp"
#include "zorl_control/policy/locomotion_modes.hpp"
#include "zorl_control/policy/policy_loader.hpp"

namespace gaitd::control {

// The loaded contract is dropped; the call serves to record an error when the walk model's
// directory does not load.
void load_deployment(const gaitd_params::ResolvedPolicyParams& resolved, SharedState& shared) {
  auto contract = zorl_control::deployment::load_model_dir(resolved.walk);
  if (!contract) shared.deployment_error.emplace(contract.error().text);
}

PolicyPlan plan_policy(gaitd_params::Params& params, zorl_control::policy::SlotProblems& problems,
                       const std::optional<gaitd_params::SetManifest>& installed_set,
                       SharedState& shared) {
  PolicyPlan plan;
  // Runs before validation and resolving because it may change the parameters that both of them
  // read.
  auto profile = zorl_control::selftrained_profile::install(params, false);
  if (!profile) {
    shared.policy_error.emplace(profile.error().text);
    startup_status::publish(shared, 3, "failed", profile.error().text);
    plan.policy_blocked = true;
  } else {
    zorl_control::policy::validate_slots(params.policy, problems);
  }
  // Also done for a blocked policy, so the configured models and slot sources are published either
  // way.
  plan.resolved = zorl_control::roller::apply_slots(
      params.policy.resolve_with_manifest(installed_set), shared.locomotion_mode.load());
  shared.models.emplace(zorl_control::policy::configured_models(plan.resolved));
  shared.slot_sources.emplace(
      zorl_control::policy::slot_sources(params.policy, plan.resolved, problems));
  return plan;
}

void refuse_policy(PolicyPlan& plan, const std::string& error, SharedState& shared) {
  zorl::log::error(zorl::log::daemon_target, "policy unavailable; holding the pose",
                   {{"error", error}});
  shared.policy_error.emplace(error);
  plan.policy_blocked = true;
}

std::optional<PolicyController> load_policy(const PolicyPlan& plan, bool limp_fall,
                                            SharedState& shared) {
  std::optional<PolicyController> controller;
  if (!plan.policy_blocked) {
    controller = zorl_control::policy::load_or_hold(plan.resolved, limp_fall, shared.policy);
  }
  // The recorded error decides the outcome, not the controller: having none without an error is
  // reported as success, with a text saying the policy is switched off by configuration.
  if (auto error = shared.policy_error.load()) {
    startup_status::publish(shared, 3, "failed", *error);
  } else {
    startup_status::publish(shared, 3, "success", controller ? "随包模型可用" : "策略按配置关闭");
  }
  return controller;
}

}  // namespace gaitd::control
