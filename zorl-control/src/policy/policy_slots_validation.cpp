// Checking the overrides of the policy section before the loop uses them.
//
// A bad model directory or contract, or a contract that cannot run beside the
// rest of the configuration (wrong slot, a different servo gain), is a fault
// of that one file: it costs the override like an unreadable model does, so
// the robot keeps a policy instead of failing the whole load later.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gaitd_params/none_value.hpp"
#include "zorl/log.hpp"
#include "zorl_control/deployment/deployment_model_dir.hpp"
#include "zorl_control/policy/policy_model.hpp"
#include "zorl_control/policy/policy_slots.hpp"

namespace zorl_control::policy {
namespace {

namespace fs = std::filesystem;
using gaitd_params::PolicyParams;
using gaitd_params::ResolvedPolicyParams;

bool is_skill_slot(SlotId slot) {
  return slot.index() >= SlotId(SlotId::kick_left).index();
}

// One model a load of the configuration opens, with the slot it fills.
struct SetMember {
  fs::path path;
  std::optional<SlotId> slot;  // none for a skill that fills no slot
  bool skill;
};

// In load order: the four locomotion slots, then the skills.
std::vector<SetMember> set_members(const ResolvedPolicyParams& resolved) {
  std::vector<SetMember> out{{resolved.walk, SlotId::walk, false}};
  const std::array<std::pair<const std::optional<fs::path>*, SlotId>, 3> slots{
      {{&resolved.stand, SlotId::stand},
       {&resolved.sitstand, SlotId::sitstand},
       {&resolved.ground_pick, SlotId::ground_pick}}};
  for (const auto& [path, slot] : slots) {
    if (*path) out.push_back({**path, slot, false});
  }
  for (const gaitd_params::SkillDef& skill : resolved.skills) {
    auto path = skill.model_path();
    if (!path) continue;
    std::optional<SlotId> slot = SlotId::from_name(skill.name);
    if (slot && !is_skill_slot(*slot)) slot.reset();
    out.push_back({std::move(*path), slot, true});
  }
  return out;
}

// The checks a set load makes across its contracts, for the override in
// `slot`. Its gain is compared like the set loader does, with every model
// loaded before it, and also with the defaults loaded after it: a conflict
// with a default is the override's doing. A later override meets this one
// at its own turn. Models without a contract take no part; another model's
// broken contract is left to its own check.
PolicyResult<void> check_fits_set(SlotId slot, const PolicyParams& params,
                                  const ResolvedPolicyParams& resolved) {
  const std::vector<SetMember> members = set_members(resolved);
  auto mine = std::find_if(members.begin(), members.end(),
                           [&](const SetMember& member) { return member.slot == slot; });
  if (mine == members.end() || !has_contract_beside(mine->path)) return {};
  auto contract = deployment::load_model_dir(mine->path);
  if (!contract) return inference_failure(contract.error().text);
  if (!mine->skill && contract->slot != slot.name()) {
    return inference_failure(fmt::format("{}: wrong task for {}", mine->path.string(), slot));
  }
  for (auto other = members.begin(); other != members.end(); ++other) {
    if (other == mine || !has_contract_beside(other->path)) continue;
    if (other > mine && other->slot && slot_overridden(params, *other->slot)) continue;
    auto other_contract = deployment::load_model_dir(other->path);
    if (!other_contract || other_contract->bam_kp_fw == contract->bam_kp_fw) continue;
    return inference_failure(mine->skill || other->skill
                                 ? "BAM gains differ across loaded models and skills"
                                 : "BAM gains differ across loaded models");
  }
  return {};
}

// The override in `slot`: loads, and fits the rest of the configuration.
PolicyResult<void> check_override(SlotId slot, const fs::path& path, const PolicyParams& params,
                                  const ResolvedPolicyParams& resolved) {
  PolicyResult<void> loads = check_model_loads(path);
  if (!loads) return loads;
  return check_fits_set(slot, params, resolved);
}

// Errors that tell nothing about the file itself.
bool says_nothing_about_the_file(const PolicyLoadError& error) {
  return std::holds_alternative<PolicyLoadError::RuntimeUnavailable>(error.kind()) ||
         std::holds_alternative<PolicyLoadError::Panicked>(error.kind());
}

void validate_self_trained(PolicyParams& params, SlotProblems& problems,
                           const InstalledSetReader& read_installed_set) {
  for (SlotId slot : SlotId::all()) {
    const ResolvedPolicyParams resolved = params.resolve_with_manifest(read_installed_set());
    const fs::path* found = resolved.slot_path(slot);
    if (found == nullptr) continue;
    const fs::path path = *found;
    PolicyResult<void> checked =
        has_contract_beside(path)
            ? check_override(slot, path, params, resolved)
            : inference_failure("self-trained-only mode requires an exported deployment contract");
    if (checked) continue;
    problems.set(slot, checked.error().text());
    if (slot == SlotId::walk) {
      params.enabled = false;
    } else {
      params.set_slot(slot, fs::path("none"));
    }
  }
}

void validate_overrides(PolicyParams& params, SlotProblems& problems,
                        const InstalledSetReader& read_installed_set) {
  if (params.walk && gaitd_params::is_none_value(params.walk->native())) {
    zorl::log::error(zorl::log::daemon_target,
                     "[policy] walk = \"none\" cannot be honoured; using this robot's own");
    problems.set(SlotId::walk, "the walking policy cannot be switched off; using this robot's own");
    params.walk.reset();
  }
  for (SlotId slot : SlotId::all()) {
    if (!slot_overridden(params, slot)) continue;
    const ResolvedPolicyParams resolved = params.resolve_with_manifest(read_installed_set());
    const fs::path* found = resolved.slot_path(slot);
    if (found == nullptr) continue;
    const fs::path path = *found;
    PolicyResult<void> checked = check_override(slot, path, params, resolved);
    if (checked) continue;
    if (says_nothing_about_the_file(checked.error())) {
      zorl::log::error(zorl::log::daemon_target,
                       "cannot validate policies at all; leaving config alone",
                       {{"error", checked.error().text()}});
      return;
    }
    const std::string text = checked.error().text();
    zorl::log::error(zorl::log::daemon_target,
                     "override will not load; falling back to this slot's default",
                     {{"slot", slot}, {"path", path.string()}, {"error", text}});
    problems.set(slot, text);
    params.set_slot(slot, std::nullopt);
  }
}

}  // namespace

void validate_slots(PolicyParams& params, SlotProblems& problems,
                    const InstalledSetReader& read_installed_set) {
  if (!params.enabled) return;
  if (params.custom_only) {
    validate_self_trained(params, problems, read_installed_set);
  } else {
    validate_overrides(params, problems, read_installed_set);
  }
}

}  // namespace zorl_control::policy
