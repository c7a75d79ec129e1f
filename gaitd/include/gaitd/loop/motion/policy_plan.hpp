#pragma once
// The policy's start-up in the control loop: the deployment documents, the
// self-trained profile, the slots and the controller, in the loop's order.
//
// Control thread only, before the first tick. The functions write the shared
// state's policy cells and start-up status; building the controller opens
// the models on the calling thread, as holding the pose meanwhile is fine
// there. Logs under "gaitd".
#include <optional>
#include <string>

#include "gaitd/seam/shared_state.hpp"
#include "gaitd_params/params.hpp"
#include "zorl_control/policy/policy_controller.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace gaitd::control {

using zorl_control::policy::PolicyController;

// The walk model's deployment documents, read once at the start of the body;
// a failure's text goes into `shared.deployment_error`.
void load_deployment(const gaitd_params::ResolvedPolicyParams& resolved, SharedState& shared);

// The self-trained profile, then the slots: validated, resolved again with the
// mode's slots and published. `policy_blocked` is the profile's refusal,
// which keeps the loop from loading a policy; its text is then the last
// policy error and step 3 has been published "failed".
struct PolicyPlan {
  gaitd_params::ResolvedPolicyParams resolved;
  bool policy_blocked = false;
};
PolicyPlan plan_policy(gaitd_params::Params& params, zorl_control::policy::SlotProblems& problems,
                       const std::optional<gaitd_params::SetManifest>& installed_set,
                       SharedState& shared);

// Blocks the plan: logs "policy unavailable; holding the pose" and keeps
// `error` as the last policy error.
void refuse_policy(PolicyPlan& plan, const std::string& error, SharedState& shared);

// Builds the controller on this thread unless the plan is blocked, then
// publishes step 3's end: "failed" with the last policy error, else "success"
// with "随包模型可用" or "策略按配置关闭".
std::optional<PolicyController> load_policy(const PolicyPlan& plan, bool limp_fall,
                                            SharedState& shared);

}  // namespace gaitd::control
